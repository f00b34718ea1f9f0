// The menu table kit: the menus its rows build, the names it reports and the
// bindings and commands it wires, on a small window of its own.

#include "platform/ui/TestApp.h"
#include "shell/MenuTable.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using K = TMenuKind;

// clang-format off
const TMenuRow kRows[] = {
    {"", "ppmTest", "", K::Popup, false, "", "", ""},
    {"", "mnuRun", "Run", K::Command, false, "", "Ctrl+R", "Run"},
    {"", "N1", "", K::Separator, false, "", "", ""},
    {"", "mnuOption", "Option", K::Check, true, "", "", ""},
    {"", "mnuHiddenKey", "Hidden", K::Command, false, "", "Alt+H", "Run", true},
    {"", "mnuView", "View", K::Menu, false, "", "", ""},
    {"mnuView", "mnuA", "A", K::Radio, true, "view", "", ""},
    {"mnuView", "mnuB", "B", K::Radio, false, "view", "", ""},
    {"", "mnuOther", "Other", K::Menu, false, "", "", ""},
    {"mnuOther", "mnuC", "C", K::Radio, true, "view", "", ""},
    {"", "", "", K::Separator, false, "", "", ""},
};
// clang-format on

struct MenuTable : ::testing::Test {
    // The handler is global to the program, so each test puts in one that appends the names it is
    // given to Missing, in the order of the lookups. Tests then compare the whole list.
    void SetUp() override
    {
        MissingMenuItemHandler() = [this](const QString& name) { Missing << name; };
    }
    // The handler captures this fixture, so it must be gone before the fixture is destroyed; a
    // later lookup would otherwise write into a dead Missing.
    void TearDown() override { MissingMenuItemHandler() = nullptr; }
    // The application object comes first: the window needs it.
    QApplication* App = lvtest::ensureApp();
    QWidget Window;
    // Declared after Window and so destroyed before it, while the window that build() was given
    // still exists.
    TMenuTable Table;
    QStringList Missing;
};

// Rows with an empty first field land in the popup that the first row makes. mnuA, mnuB and mnuC
// name a submenu in that field and so are absent from the popup's own actions. The nameless
// separator still takes its place, as the empty string at the end.
TEST_F(MenuTable, BuildsTheRowsInOrderWithTheirStates)
{
    Table.build(&Window, kRows);
    QMenu* top = Table.menu("ppmTest");
    ASSERT_TRUE(top);
    QStringList names;
    for (const QAction* a : top->actions())
        names << a->objectName();
    EXPECT_EQ(names, QStringList({"mnuRun", "N1", "mnuOption", "mnuHiddenKey", "mnuView", "mnuOther", ""}));
    EXPECT_TRUE(Table.item("N1")->isSeparator());
    EXPECT_TRUE(Table.checked("mnuOption"));
    // The trailing true in its row hides the item; it is still made, named and listed in the menu.
    EXPECT_FALSE(Table.item("mnuHiddenKey")->isVisible());
    // A submenu answers to one name in two ways: item() gives the action in the parent menu,
    // menu() the QMenu which that action opens.
    EXPECT_EQ(Table.item("mnuView")->menu(), Table.menu("mnuView"));
    // Keys answer anywhere in the window, hidden items' included.
    EXPECT_TRUE(Window.actions().contains(Table.item("mnuRun")));
    EXPECT_TRUE(Window.actions().contains(Table.item("mnuHiddenKey")));
    EXPECT_TRUE(Missing.isEmpty()) << Missing.join(' ').toStdString();
}

// mnuA, mnuB and mnuC all carry the group "view", and mnuA and mnuC both start checked. Triggering
// mnuB unchecks mnuA, which shares its menu, but not mnuC in mnuOther.
TEST_F(MenuTable, ARadioGroupIsItsMenusOwn)
{
    Table.build(&Window, kRows);
    Table.item("mnuB")->trigger();
    EXPECT_FALSE(Table.checked("mnuA"));
    EXPECT_TRUE(Table.checked("mnuB"));
    // The same group name in another menu is another group.
    EXPECT_TRUE(Table.checked("mnuC"));
}

// A failed lookup reports the name and still returns a neutral value, null or false, so the calls
// can follow one another and the list shows their order.
TEST_F(MenuTable, UnknownNamesAndCommandsAreReported)
{
    Table.build(&Window, kRows);
    EXPECT_EQ(Table.item("mnuNone"), nullptr);
    EXPECT_FALSE(Table.checked("mnuNoneEither"));
    EXPECT_EQ(Table.menu("mnuNoMenu"), nullptr);
    // With no commands given, both rows that name Run (mnuRun and mnuHiddenKey) are reported, by
    // the command's name and not the item's. That is why Run stands twice in the list below.
    Table.connectCommands({});
    Table.on("mnuNoItem", [] {});
    EXPECT_EQ(Missing, QStringList({"mnuNone", "mnuNoneEither", "mnuNoMenu", "Run", "Run", "mnuNoItem"}));
}

TEST_F(MenuTable, CommandsRunWithTheirItemAndBindingsFollowTheCheck)
{
    Table.build(&Window, kRows);
    QList<QAction*> ran;
    Table.connectCommands({{QStringLiteral("Run"), [&](QAction* a) { ran << a; }}});
    bool option = false;
    int changes = 0;
    // bind() first copies the item's state into the variable: the row starts checked, so option
    // turns from false to true. That copy does not run the callback, as changes is only 1 after
    // the trigger below.
    Table.bind("mnuOption", option, [&](bool) { ++changes; });
    EXPECT_TRUE(option);
    Table.item("mnuOption")->trigger();
    EXPECT_FALSE(option);
    EXPECT_EQ(changes, 1);
    Table.item("mnuRun")->trigger();
    Table.item("mnuHiddenKey")->trigger();
    // Both items share the command Run; the action passed to it tells them apart.
    EXPECT_EQ(ran, QList<QAction*>({Table.item("mnuRun"), Table.item("mnuHiddenKey")}));
    // A command wired in code runs with its item, or with nothing.
    int plain = 0;
    Table.on("mnuB", [&](QAction* a) { ran << a; });
    // A second handler for the same item adds to the first and does not replace it: one trigger
    // runs both.
    Table.on("mnuB", [&] { ++plain; });
    Table.item("mnuB")->trigger();
    EXPECT_EQ(ran.last(), Table.item("mnuB"));
    EXPECT_EQ(plain, 1);
    // An item made later is found by its name.
    QAction* late = Table.menu("mnuView")->addAction(QStringLiteral("Late"));
    // The name is handed over separately because the action itself was given no object name.
    Table.add(QStringLiteral("mnuLate"), late);
    EXPECT_EQ(Table.item("mnuLate"), late);
    EXPECT_TRUE(Missing.isEmpty()) << Missing.join(' ').toStdString();
}

TEST_F(MenuTable, FixesSetTheRunsStatesAndAChecksGivesWayToAMark)
{
    // clang-format off
    const TMenuRow rows[] = {
        {"", "ppmFix", "", K::Popup, false, "", "", ""},
        {"", "mnuShow", "", K::Check, false, "", "", "", true},
        {"", "mnuShowEnable", "", K::Check, false, "", "", "", true},
        {"", "mnuShowEnableCheck", "", K::Check, false, "", "", "", true},
        {"", "mnuMarkedCheck", "", K::Check, false, "", "", "", true},
        {"", "mnuHide", "", K::Check, true, "", "", ""},
        {"", "mnuHideDisable", "", K::Check, true, "", "", ""},
        {"", "mnuHideUncheck", "", K::Check, true, "", "", ""},
        {"", "mnuHideDisableUncheck", "", K::Check, true, "", "", ""},
        {"", "mnuMarkedUncheck", "", K::Check, true, "", "", ""},
        {"", "mnuDisable", "", K::Check, true, "", "", ""},
    };
    // What a rule's kind leaves out must stay as it was: Hide makes mnuHide invisible but leaves
    // it enabled and checked. The last rule names an item that no row makes.
    const TMenuFixRule rules[] = {
        {TMenuFix::Show, "mnuShow"}, {TMenuFix::ShowEnable, "mnuShowEnable"},
        {TMenuFix::ShowEnableCheck, "mnuShowEnableCheck"}, {TMenuFix::ShowEnableCheck, "mnuMarkedCheck"},
        {TMenuFix::Hide, "mnuHide"}, {TMenuFix::HideDisable, "mnuHideDisable"},
        {TMenuFix::HideUncheck, "mnuHideUncheck"}, {TMenuFix::HideDisableUncheck, "mnuHideDisableUncheck"},
        {TMenuFix::HideUncheck, "mnuMarkedUncheck"}, {TMenuFix::Disable, "mnuDisable"},
        {TMenuFix::Hide, "mnuNotThere"},
    };
    // The state after the fixes. The marked items are the exceptions: mnuMarkedCheck is shown and
    // enabled but not checked, and mnuMarkedUncheck is hidden but keeps its check.
    struct TExpect { const char* Name; bool Visible; bool Enabled; bool Checked; };
    const TExpect expected[] = {
        {"mnuShow", true, true, false}, {"mnuShowEnable", true, true, false},
        {"mnuShowEnableCheck", true, true, true}, {"mnuMarkedCheck", true, true, false},
        {"mnuHide", false, true, true}, {"mnuHideDisable", false, false, true},
        {"mnuHideUncheck", false, true, false}, {"mnuHideDisableUncheck", false, false, false},
        {"mnuMarkedUncheck", false, true, true}, {"mnuDisable", true, false, true},
    };
    // clang-format on
    Table.build(&Window, rows);
    // Items start enabled, so these two are disabled first; otherwise the enabling part of their
    // rules could do nothing and the test would still pass.
    Table.item("mnuShowEnable")->setEnabled(false);
    Table.item("mnuShowEnableCheck")->setEnabled(false);
    // The reader tells by name whether an item is marked. A mark holds back the check part of a
    // rule, while showing, enabling and hiding go on as usual.
    Table.applyFixes(rules, [](const QString& name) { return name.startsWith(QLatin1String("mnuMarked")); });
    for (const TExpect& e : expected) {
        QAction* a = Table.item(e.Name);
        ASSERT_TRUE(a) << e.Name;
        // Visibility has to be read before the item is shown again below, which overwrites it.
        EXPECT_EQ(a->isVisible(), e.Visible) << e.Name;
        EXPECT_EQ(a->isChecked(), e.Checked) << e.Name;
        // A hidden item reads as disabled; shown again, it tells whether it was disabled itself.
        a->setVisible(true);
        EXPECT_EQ(a->isEnabled(), e.Enabled) << e.Name;
    }
    // The rule for the unknown item is reported; the names looked up in the loop are all found.
    EXPECT_EQ(Missing, QStringList({"mnuNotThere"}));
    // Without a mark reader every check applies.
    Table.item("mnuMarkedUncheck")->setChecked(true);
    // The mark kept this check in the first run; the same rules without a reader now take it away.
    Table.applyFixes(rules);
    EXPECT_FALSE(Table.checked("mnuMarkedUncheck"));
}

} // namespace
