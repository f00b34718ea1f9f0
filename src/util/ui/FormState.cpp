/*
 * Writes a window and its named controls to an INI file and restores them from it. The form's own
 * keys go first, in a section named after the form; then its children are collected depth-first
 * and each is handed to the first row of a table of kinds that accepts it. Simple controls keep
 * keys in the form's section, while those with a font or bounds have a section named after
 * themselves. Loads generally use the present state as the default, so a missing key leaves it
 * alone. Form saves end by updating the file; several smaller saves leave that to the caller.
 */
#include "util/ui/FormState.h"

#include "platform/SVATimer.h"
#include "platform/ui/CheckListBox.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Docking.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Panel.h"
#include "platform/ui/RadioGroup.h"
#include "platform/ui/StringGrid.h"
#include "platform/ui/WindowHelpers.h"
#include "util/Colors.h"
#include "util/IniFile.h"
#include "util/TextUtils.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSet>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTableView>
#include <QTimer>

#include <functional>

namespace lv {

namespace {

// Stands for the line break after each item of a combo box, so that a list of items fits in one
// INI value.
const QString kCrLfMark = QStringLiteral("<CRLF>");

// ----- values -------------------------------------------------------------

TColor toTColor(const QColor& c)
{
    return RGBToColor(c.red(), c.green(), c.blue());
}

QColor fromTColor(TColor value)
{
    const TColor rgb = ColorToRGB(value);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

bool isSystemColor(TColor value)
{
    // System colours are told apart by a top byte of FF. The cast to unsigned keeps the mask test
    // independent of the sign such values have as integers.
    return (static_cast<uint32_t>(value) & 0xFF000000u) == 0xFF000000u;
}

// The stored codes are 0 left, 1 right and 2 centred. The vertical part is not stored, which is
// why alignmentFromCode() has the caller supply it.
int alignmentCode(Qt::Alignment a)
{
    if (a & Qt::AlignRight)
        return 1;
    if (a & Qt::AlignHCenter)
        return 2;
    return 0;
}

Qt::Alignment alignmentFromCode(int code, Qt::Alignment vertical)
{
    switch (code) {
    case 1:
        return Qt::AlignRight | vertical;
    case 2:
        return Qt::AlignHCenter | vertical;
    default:
        return Qt::AlignLeft | vertical;
    }
}

// A font set in pixels reports no positive point size, so its pixels are converted at 96 per inch:
// 16 pixels give 16 * 72 / 96 = 12 points. A font with neither size counts as 9.
int fontPoints(const QFont& f)
{
    if (f.pointSize() > 0)
        return f.pointSize();
    return f.pixelSize() > 0 ? qRound(f.pixelSize() * 72.0 / 96.0) : 9;
}

// Lists, tables, edits and combo boxes draw their text with another palette role than labels and
// panels. Saving and loading must both ask here, or a colour would be read from one role and
// restored to the other.
QPalette::ColorRole textRole(const QWidget* w)
{
    if (qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QLineEdit*>(w)
        || qobject_cast<const QComboBox*>(w))
        return QPalette::Text;
    return QPalette::WindowText;
}

QString componentName(const QObject* o)
{
    return o->objectName();
}

bool isComponent(const QObject* o)
{
    // The name becomes an INI key or section, so a control without one cannot be stored. Names
    // that begin with qt_ are those Qt gives to its own inner widgets.
    const QString name = o->objectName();
    return !name.isEmpty() && !name.startsWith(QLatin1String("qt_"));
}

// ----- the settings file, with the save-only and load-only knowledge --------

struct Context
{
    // Held by reference, so the file object must outlive the save or load that uses this context.
    IniFile& ini;
    QString section; // the window's section
    QWidget* form;
    // Whether labels take part; isLabel() refuses every label when this is false.
    bool labels;
    bool saving;
};

// Font and colour keys of one widget in `section`.
void saveFont(Context& cx, const QString& section, const QWidget* w)
{
    const QFont f = w->font();
    cx.ini.writeString(section, QStringLiteral("FontName"), f.family());
    cx.ini.writeInteger(section, QStringLiteral("FontSize"), fontPoints(f));
    cx.ini.writeInteger(section, QStringLiteral("FontStyle"), fontStyleCode(f));
    const QPalette::ColorRole role = textRole(w);
    // A widget without a palette of its own is stored with the system colour rather than the
    // colour it shows now, so that it still follows the theme after the next load.
    const TColor color = w->testAttribute(Qt::WA_SetPalette) ? toTColor(w->palette().color(role)) : clWindowText;
    cx.ini.writeInteger(section, QStringLiteral("FontColor"), color);
}

void setRoleColor(QWidget* w, QPalette::ColorRole role, TColor value)
{
    QColor wanted;
    if (isSystemColor(value)) {
        // A system colour is the theme's: only an explicit colour gives way to it.
        if (!w->testAttribute(Qt::WA_SetPalette))
            return;
        wanted = QApplication::palette(w).color(role);
    } else {
        wanted = fromTColor(value);
    }
    // An equal colour is not enough to stop here: when it is merely inherited it still has to be
    // set, so that the widget keeps it if the parent or theme changes.
    if (w->palette().color(role) == wanted && w->testAttribute(Qt::WA_SetPalette))
        return;
    QPalette p = w->palette();
    p.setColor(role, wanted);
    w->setPalette(p);
}

// Absent keys fall back to the present font, so a section without font keys changes nothing. An
// empty family or a size outside 1 to 999 is ignored while the other properties still apply.
void loadFont(Context& cx, const QString& section, QWidget* w)
{
    const QFont cur = w->font();
    const QString name = cx.ini.readString(section, QStringLiteral("FontName"), cur.family());
    const int size = cx.ini.readInteger(section, QStringLiteral("FontSize"), fontPoints(cur));
    const int style = cx.ini.readInteger(section, QStringLiteral("FontStyle"), fontStyleCode(cur));
    // Setting an equal font would still cut the widget off from its parent's font.
    if (name != cur.family() || size != fontPoints(cur) || style != fontStyleCode(cur)) {
        QFont f = cur;
        if (!name.isEmpty())
            f.setFamily(name);
        if (size > 0 && size < 1000)
            f.setPointSize(size);
        // The bits are those of fontStyleCode(): a stored 5 is 1 + 4, bold and underlined.
        f.setBold(style & 1);
        f.setItalic(style & 2);
        f.setUnderline(style & 4);
        f.setStrikeOut(style & 8);
        w->setFont(f);
    }
    const QPalette::ColorRole role = textRole(w);
    // The key must exist before the colour is applied. Reading it with the present colour as
    // default would set an equal but explicit colour, and cut the widget off from its parent's
    // palette.
    if (cx.ini.valueExists(section, QStringLiteral("FontColor")))
        setRoleColor(w, role, cx.ini.readInteger(section, QStringLiteral("FontColor"), toTColor(w->palette().color(role))));
}

void saveBounds(Context& cx, const QString& section, const QWidget* w)
{
    // A top-level window is stored by its normal bounds; a child by its geometry, which is
    // relative to its parent.
    const QRect r = w->isWindow() ? normalBounds(w) : w->geometry();
    cx.ini.writeInteger(section, QStringLiteral("Top"), r.y());
    cx.ini.writeInteger(section, QStringLiteral("Left"), r.x());
    cx.ini.writeInteger(section, QStringLiteral("Width"), r.width());
    cx.ini.writeInteger(section, QStringLiteral("Height"), r.height());
}

void loadBounds(Context& cx, const QString& section, QWidget* w)
{
    if (w->isWindow())
        NoteSavedPlace(w, cx.ini, section);
    const int top = cx.ini.readInteger(section, QStringLiteral("Top"), w->y());
    const int left = cx.ini.readInteger(section, QStringLiteral("Left"), w->x());
    const int width = cx.ini.readInteger(section, QStringLiteral("Width"), w->width());
    const int height = cx.ini.readInteger(section, QStringLiteral("Height"), w->height());
    // Size and position are each touched only when they differ. Negative stored sizes become 0.
    if (width != w->width() || height != w->height())
        lv::resizeWindow(w, QSize(std::max(0, width), std::max(0, height)));
    // A window is compared and moved by the corner of its frame, a child by its own corner inside
    // the parent.
    if (w->isWindow() && QPoint(left, top) != frameRect(w).topLeft())
        moveFrameTo(w, QPoint(left, top));
    else if (!w->isWindow() && (top != w->y() || left != w->x()))
        w->move(left, top);
}

// "Align" of a list box or data grid: kept for the window's own layout code.
void saveAlign(Context& cx, const QString& section, const QWidget* w)
{
    // A widget that never had the property gives 0 here, as an invalid QVariant converts to 0.
    cx.ini.writeInteger(section, QStringLiteral("Align"), w->property("Align").toInt());
}

void loadAlign(Context& cx, const QString& section, QWidget* w)
{
    w->setProperty("Align", cx.ini.readInteger(section, QStringLiteral("Align"), w->property("Align").toInt()));
}

// ----- menus ---------------------------------------------------------------

QString itemName(const QAction* a)
{
    // The action that opens a submenu often has no name of its own; the name of its menu then
    // serves as the key.
    if (!a->objectName().isEmpty())
        return a->objectName();
    if (const QMenu* m = a->menu())
        return m->objectName();
    return {};
}

// Visits an item and then everything below it. The seen set keeps an action that hangs in several
// menus from being visited twice, and ends the recursion should menus contain each other. An
// unnamed item is not visited, but its submenu still is.
void walkItem(QAction* a, const std::function<void(QAction*, const QString&)>& visit, QSet<QAction*>& seen)
{
    if (seen.contains(a))
        return;
    seen.insert(a);
    const QString name = itemName(a);
    if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
        visit(a, name);
    if (QMenu* m = a->menu()) {
        const auto subs = m->actions();
        for (QAction* sub : subs)
            walkItem(sub, visit, seen);
    }
}

void walkMenu(QObject* component, const std::function<void(QAction*, const QString&)>& visit)
{
    // One set serves the whole walk, so an action shared by two top-level menus is also visited
    // once. A component that is no menu bar, menu or action leaves the list empty, and the walk
    // does nothing.
    QSet<QAction*> seen;
    QList<QAction*> items;
    if (auto* bar = qobject_cast<QMenuBar*>(component))
        items = bar->actions();
    else if (auto* menu = qobject_cast<QMenu*>(component))
        items = menu->actions();
    else if (auto* action = qobject_cast<QAction*>(component))
        items = {action};
    for (QAction* a : items)
        walkItem(a, visit, seen);
}

// ----- components: one row per kind, tried in order ------------------------

struct ComponentKind
{
    // The save and load functions cast without a check, so they rely on this test having accepted
    // the object. A new row needs a test at least as strict as the cast in its functions.
    bool (*matches)(QObject*, const Context&);
    void (*save)(QObject*, Context&);
    void (*load)(QObject*, Context&);
};

// The unused context parameter gives each instance the signature that the table of kinds expects.
template <typename T>
bool is(QObject* o, const Context&)
{
    return qobject_cast<T*>(o) != nullptr;
}

void saveMenu(QObject* o, Context& cx)
{
    SaveMenuStates(o, cx.ini, cx.section);
}

void loadMenu(QObject* o, Context& cx)
{
    // Older settings files kept the menus in a section of their own.
    LoadMenuStates(o, cx.ini, QStringLiteral("Menu"));
    // The form's section is read second so that it wins. Items missing from it keep the state just
    // taken from the Menu section, since the present state is the default.
    LoadMenuStates(o, cx.ini, cx.section);
}

// A named action can be met twice, as a component and through its menu. Both times it writes the
// same key with the same state, so the order does not matter.
bool isMenu(QObject* o, const Context&)
{
    return qobject_cast<QMenuBar*>(o) || qobject_cast<QMenu*>(o) || qobject_cast<QAction*>(o);
}

void saveCheckBox(QObject* o, Context& cx)
{
    cx.ini.writeBool(cx.section, componentName(o), static_cast<QCheckBox*>(o)->isChecked());
}

void loadCheckBox(QObject* o, Context& cx)
{
    auto* box = static_cast<QCheckBox*>(o);
    // Keeps the box's handlers from running as if the user had clicked it.
    const QSignalBlocker block(box);
    box->setChecked(cx.ini.readBool(cx.section, componentName(o), box->isChecked()));
}

void saveEdit(QObject* o, Context& cx)
{
    cx.ini.writeString(cx.section, componentName(o), static_cast<QLineEdit*>(o)->text());
}

void loadEdit(QObject* o, Context& cx)
{
    auto* edit = static_cast<QLineEdit*>(o);
    const QString text = cx.ini.readString(cx.section, componentName(o), edit->text());
    // Setting an equal text would still move the cursor and drop the undo history, so it is left
    // out.
    if (text != edit->text())
        edit->setText(text);
}

// Both timer classes store their interval under the same key form; save and load therefore test
// for the class once more before they cast.
bool isTimer(QObject* o, const Context&)
{
    return qobject_cast<TSVATimer*>(o) || qobject_cast<QTimer*>(o);
}

void saveTimer(QObject* o, Context& cx)
{
    if (auto* t = qobject_cast<TSVATimer*>(o))
        cx.ini.writeInteger(cx.section, componentName(o), static_cast<int>(t->interval()));
    else
        cx.ini.writeInteger(cx.section, componentName(o), static_cast<QTimer*>(o)->interval());
}

void loadTimer(QObject* o, Context& cx)
{
    if (auto* t = qobject_cast<TSVATimer*>(o)) {
        const int v = cx.ini.readInteger(cx.section, componentName(o), static_cast<int>(t->interval()));
        // A negative value must be stopped before the cast: -1 would become an interval of
        // 4294967295.
        if (v >= 0)
            t->setInterval(static_cast<quint32>(v));
    } else {
        auto* qt = static_cast<QTimer*>(o);
        const int v = cx.ini.readInteger(cx.section, componentName(o), qt->interval());
        if (v >= 0)
            qt->setInterval(v);
    }
}

void saveRadioGroup(QObject* o, Context& cx)
{
    cx.ini.writeInteger(cx.section, componentName(o), static_cast<RadioGroup*>(o)->itemIndex());
}

void loadRadioGroup(QObject* o, Context& cx)
{
    auto* g = static_cast<RadioGroup*>(o);
    // An index out of range is refused and the selection stays.
    g->setItemIndex(cx.ini.readInteger(cx.section, componentName(o), g->itemIndex()));
}

void saveRadioButton(QObject* o, Context& cx)
{
    cx.ini.writeBool(cx.section, componentName(o), static_cast<QRadioButton*>(o)->isChecked());
}

void loadRadioButton(QObject* o, Context& cx)
{
    auto* b = static_cast<QRadioButton*>(o);
    // Signals are not blocked here, so handlers see the change. Qt refuses to uncheck the selected
    // button of an exclusive group, so a stored false may have no effect; the stored true of
    // another button then moves the selection.
    b->setChecked(cx.ini.readBool(cx.section, componentName(o), b->isChecked()));
}

void saveCheckList(QObject* o, Context& cx)
{
    auto* list = static_cast<CheckListBox*>(o);
    const QString section = componentName(o);
    // The list has a section to itself, with the item texts as keys. It is emptied first because
    // loadCheckList() can build the list from these keys, and items removed since the last save
    // would come back.
    cx.ini.eraseSection(section);
    for (int i = 0; i < list->count(); ++i)
        cx.ini.writeBool(section, list->item(i)->text(), list->isChecked(i));
}

void loadCheckList(QObject* o, Context& cx)
{
    auto* list = static_cast<CheckListBox*>(o);
    const QString section = componentName(o);
    // A list that the program has not filled takes its items from the stored keys. This has to
    // come before the states are read, as the loop runs over the items present; a list already
    // filled keeps its items, and stored keys without an item are ignored.
    if (list->count() == 0)
        list->setCheckItems(cx.ini.keys(section));
    for (int i = 0; i < list->count(); ++i)
        list->setChecked(i, cx.ini.readBool(section, list->item(i)->text(), list->isChecked(i)));
}

void saveCombo(QObject* o, Context& cx)
{
    auto* box = static_cast<QComboBox*>(o);
    // The mark follows every item, the last included: the items a and b are stored as
    // a<CRLF>b<CRLF>. An empty box stores an empty text, which loadCombo() takes as no list at
    // all.
    QString items;
    for (int i = 0; i < box->count(); ++i)
        items += box->itemText(i) + kCrLfMark;
    cx.ini.writeString(cx.section, componentName(o) + QStringLiteral("_Items"), items);
    cx.ini.writeString(cx.section, componentName(o) + QStringLiteral("_Text"), box->currentText());
}

} // namespace

// Exposed for the tests of the stored format: the items a stored "_Items" value stands for.
QStringList comboItemsFromSetting(const QString& value)
{
    // Turns every separator into a line feed and splits once. For a<CRLF>b<CRLF> the split gives
    // a, b and an empty piece, which is dropped; the older form a,b gives the same two items. A
    // comma in first place does not make the value a comma list.
    QString text = value;
    // Values written by this program separate items with "<CRLF>"; only older
    // values without any "<CRLF>" are comma lists. An item that holds a comma
    // ("1,5") thus comes back as it was saved.
    if (!text.contains(kCrLfMark) && text.indexOf(u',') >= 1)
        text.replace(u',', u'\n');
    else
        text.replace(kCrLfMark, QStringLiteral("\n"));
    // Pairs are reduced before the split, or each item would keep a carriage return at its end.
    // loadCombo() passes such pairs when no value is stored.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList items = text.split(u'\n');
    // Only one empty piece is dropped, the one behind the final separator; an empty item in the
    // middle survives.
    if (!items.isEmpty() && items.last().isEmpty())
        items.removeLast();
    return items;
}

namespace {

void loadCombo(QObject* o, Context& cx)
{
    auto* box = static_cast<QComboBox*>(o);
    // Clearing and refilling the box changes its index several times; the blocker keeps handlers
    // from seeing these steps and the final selection.
    const QSignalBlocker block(box);
    QStringList current;
    for (int i = 0; i < box->count(); ++i)
        current << box->itemText(i);
    const QString value = cx.ini.readString(cx.section, componentName(o) + QStringLiteral("_Items"), current.join(QStringLiteral("\r\n")));
    // A blank value leaves the present items alone, so a box filled by the program is not emptied
    // by a save made while it had none.
    if (!value.trimmed().isEmpty()) {
        const QStringList items = comboItemsFromSetting(value);
        if (items != current) {
            box->clear();
            box->addItems(items);
        }
    }
    const QString text = cx.ini.readString(cx.section, componentName(o) + QStringLiteral("_Text"), box->currentText());
    // The text is searched for after the items are in place, with letter case counted. A text that
    // is not among them gives -1, which leaves nothing selected.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    box->setCurrentIndex(index);
    // Must follow setCurrentIndex(), which overwrites the edit line. This brings back a text that
    // was typed and is not in the list.
    if (box->isEditable())
        box->setEditText(text);
}

bool isLabel(QObject* o, const Context& cx)
{
    // With labels switched off no other row accepts a plain label, so it is passed over in both
    // directions.
    return cx.labels && qobject_cast<QLabel*>(o);
}

void saveLabel(QObject* o, Context& cx)
{
    auto* l = static_cast<QLabel*>(o);
    const QString s = componentName(o);
    // Four things share the label's own section: bounds, caption, alignment and font. The key
    // names must therefore stay distinct between these helpers.
    saveBounds(cx, s, l);
    cx.ini.writeString(s, QStringLiteral("Caption"), l->text());
    cx.ini.writeInteger(s, QStringLiteral("Alignment"), alignmentCode(l->alignment()));
    saveFont(cx, s, l);
}

void loadLabel(QObject* o, Context& cx)
{
    auto* l = static_cast<QLabel*>(o);
    const QString s = componentName(o);
    loadBounds(cx, s, l);
    l->setText(cx.ini.readString(s, QStringLiteral("Caption"), l->text()));
    // Only the horizontal part comes from the file; the vertical part is taken from the label as
    // it stands, since it was not stored.
    l->setAlignment(alignmentFromCode(cx.ini.readInteger(s, QStringLiteral("Alignment"), alignmentCode(l->alignment())),
                                      l->alignment() & Qt::AlignVertical_Mask));
    loadFont(cx, s, l);
}

bool isStringGrid(QObject* o, const Context&)
{
    // A data grid is excluded here as well as by its earlier place in the table, so the test holds
    // if the rows are reordered. These grids store just their font; SaveGridColumns() deals with
    // columns.
    return qobject_cast<QTableView*>(o) && !qobject_cast<DataGrid*>(o);
}

void saveGridFont(QObject* o, Context& cx)
{
    saveFont(cx, componentName(o), static_cast<QWidget*>(o));
}

void loadGridFont(QObject* o, Context& cx)
{
    loadFont(cx, componentName(o), static_cast<QWidget*>(o));
}

// A splitter stands for one boundary: its alignment code (1 top for panes
// above each other, 3 left for panes side by side) and the boundary's position.
void saveSplitter(QObject* o, Context& cx)
{
    auto* sp = static_cast<QSplitter*>(o);
    const QString n = componentName(o);
    const bool vertical = sp->orientation() == Qt::Vertical;
    const QList<int> sizes = sp->sizes();
    // Only the first pane is stored, so a splitter with more panes keeps one boundary. Panes above
    // each other of 120 and 380 pixels give Align 1, Top 120 and Left 0.
    const int first = sizes.isEmpty() ? 0 : sizes.first();
    cx.ini.writeInteger(cx.section, n + QStringLiteral("_Align"), vertical ? 1 : 3);
    cx.ini.writeInteger(cx.section, n + QStringLiteral("_Top"), vertical ? first : 0);
    cx.ini.writeInteger(cx.section, n + QStringLiteral("_Left"), vertical ? 0 : first);
}

void loadSplitter(QObject* o, Context& cx)
{
    auto* sp = static_cast<QSplitter*>(o);
    const QString n = componentName(o);
    QList<int> sizes = sp->sizes();
    const bool vertical = sp->orientation() == Qt::Vertical;
    const int first = sizes.isEmpty() ? 0 : sizes.first();
    const int top = cx.ini.readInteger(cx.section, n + QStringLiteral("_Top"), vertical ? first : 0);
    const int left = cx.ini.readInteger(cx.section, n + QStringLiteral("_Left"), vertical ? 0 : first);
    const int align = cx.ini.readInteger(cx.section, n + QStringLiteral("_Align"), vertical ? 1 : 3);
    // Codes 1 and 2 stand for panes above each other, 3 and 4 for panes side by side. A code
    // outside this range leaves the orientation unchanged.
    const bool nowVertical = align == 1 || align == 2;
    if (nowVertical != vertical && (align >= 1 && align <= 4))
        sp->setOrientation(nowVertical ? Qt::Vertical : Qt::Horizontal);
    const int pos = nowVertical ? top : left;
    // At least two panes are needed to move a boundary, and an unchanged position is not set
    // again.
    if (sizes.size() >= 2 && pos >= 0 && pos != first) {
        // The second pane takes what the first gives up; before the window is
        // laid out there is nothing to give, and the two share the space.
        const int pair = sizes[0] + sizes[1];
        // With panes of 200 and 300 and a stored 120, the pair of 500 becomes 120 and 380. With
        // both at 0 and a stored 120, each gets 120, and the splitter scales them in proportion
        // later. Panes beyond the second keep their sizes.
        sizes[1] = pair > pos ? pair - pos : std::max(pos, 1);
        sizes[0] = pos;
        sp->setSizes(sizes);
    }
}

void savePanel(QObject* o, Context& cx)
{
    auto* p = static_cast<Panel*>(o);
    const QString s = componentName(o);
    saveBounds(cx, s, p);
    cx.ini.writeInteger(s, QStringLiteral("Alignment"), alignmentCode(p->alignment()));
    saveFont(cx, s, p);
}

void loadPanel(QObject* o, Context& cx)
{
    auto* p = static_cast<Panel*>(o);
    const QString s = componentName(o);
    loadBounds(cx, s, p);
    // Unlike a label, a panel has its vertical alignment set to the centre on each load, whatever
    // it was before.
    p->setAlignment(alignmentFromCode(cx.ini.readInteger(s, QStringLiteral("Alignment"), alignmentCode(p->alignment())),
                                      Qt::AlignVCenter));
    loadFont(cx, s, p);
}

bool isListBox(QObject* o, const Context&)
{
    // A check-list box is also a QListView and is excluded, since it stores its items and states
    // instead. A plain list box stores bounds, Align and font; its items are not kept.
    return qobject_cast<QListView*>(o) && !qobject_cast<CheckListBox*>(o);
}

void saveListBox(QObject* o, Context& cx)
{
    auto* w = static_cast<QWidget*>(o);
    const QString s = componentName(o);
    saveBounds(cx, s, w);
    saveAlign(cx, s, w);
    saveFont(cx, s, w);
}

void loadListBox(QObject* o, Context& cx)
{
    auto* w = static_cast<QWidget*>(o);
    const QString s = componentName(o);
    loadBounds(cx, s, w);
    loadAlign(cx, s, w);
    loadFont(cx, s, w);
}

bool isDataGrid(QObject* o, const Context&)
{
    return qobject_cast<DataGrid*>(o) != nullptr;
}

void saveDataGrid(QObject* o, Context& cx)
{
    auto* g = static_cast<DataGrid*>(o);
    // A grid with fewer than two columns has no layout worth keeping.
    if (g->model()->columnCount() < 2)
        return;
    const QString s = componentName(o);
    saveBounds(cx, s, g);
    saveAlign(cx, s, g);
    saveFont(cx, s, g);
    // The columns go to a file of their own, beside the keys in the INI file. loadDataGrid() looks
    // at that file first, so both parts belong together.
    g->saveColumnLayout(GridLayoutFile(cx.form, g));
}

void loadDataGrid(QObject* o, Context& cx)
{
    auto* g = static_cast<DataGrid*>(o);
    const QString file = GridLayoutFile(cx.form, g);
    // Without a layout file nothing of the grid is restored, not even the bounds, Align and font
    // that the INI file may hold.
    if (!QFile::exists(file))
        return;
    const QString s = componentName(o);
    loadBounds(cx, s, g);
    loadAlign(cx, s, g);
    loadFont(cx, s, g);
    QString error;
    if (!g->loadColumnLayout(file, &error)) {
        ShowMessage(componentName(o) + QStringLiteral(" grid cannot be restored. Error loading ") + file,
                    MessageKind::Error, cx.form);
        // Removing the unreadable file keeps the same message from appearing at every start. The
        // columns are then reset, as the failed load may have applied a part of them.
        QFile::remove(file);
        g->resetColumns();
    }
}

// The order matters: a check-list box is also a list box, and a data grid a table view.
const ComponentKind kKinds[] = {
    {&isMenu, &saveMenu, &loadMenu},
    {&is<QCheckBox>, &saveCheckBox, &loadCheckBox},
    {&is<QLineEdit>, &saveEdit, &loadEdit},
    {&isTimer, &saveTimer, &loadTimer},
    {&is<RadioGroup>, &saveRadioGroup, &loadRadioGroup},
    {&is<QRadioButton>, &saveRadioButton, &loadRadioButton},
    {&is<CheckListBox>, &saveCheckList, &loadCheckList},
    {&is<QComboBox>, &saveCombo, &loadCombo},
    {&isLabel, &saveLabel, &loadLabel},
    {&isDataGrid, &saveDataGrid, &loadDataGrid},
    {&isStringGrid, &saveGridFont, &loadGridFont},
    {&is<QSplitter>, &saveSplitter, &loadSplitter},
    {&is<Panel>, &savePanel, &loadPanel},
    {&isListBox, &saveListBox, &loadListBox},
};

const ComponentKind* kindOf(QObject* o, const Context& cx)
{
    // The first match ends the search, so a specific kind has to stand before a general one. The
    // result points into the static table and stays valid; null means that the object is not
    // stored.
    for (const ComponentKind& k : kKinds) {
        if (k.matches(o, cx))
            return &k;
    }
    return nullptr;
}

// The window's components in order: a depth-first walk over its children that
// does not enter other windows docked inside it.
void collectComponents(QObject* parent, QList<QObject*>& out)
{
    const auto children = parent->children();
    for (QObject* c : children) {
        // Skips the docked form together with everything below it. Its controls belong to its own
        // section and would otherwise be stored under this form's name as well.
        if (isForm(c))
            continue;
        // The main menu bar belongs to the window whether it is named or not.
        if (isComponent(c) || qobject_cast<QMenuBar*>(c))
            out << c;
        collectComponents(c, out);
    }
}

void eachComponent(QWidget* form, Context& cx, bool save)
{
    // The list is complete before the first handler runs, so children that a handler creates are
    // not visited. It holds bare pointers: a handler must not delete another object of the form.
    QList<QObject*> components;
    collectComponents(form, components);
    for (QObject* o : components) {
        const ComponentKind* k = kindOf(o, cx);
        if (!k)
            continue;
        if (save) {
            k->save(o, cx);
        } else {
            // Only loading is guarded. An exception during a save leaves eachComponent(), and
            // saveForm() then does not reach its updateFile().
            try {
                k->load(o, cx);
            } catch (...) {
                // A control that refuses its stored value keeps its own; the rest load.
            }
        }
    }
}

// Does the work of both public save functions; memoryVariant only adds the Visible key. The form's
// object name is its section, so it must be set and differ from that of other forms in the same
// file.
void saveForm(QWidget* form, IniFile& ini, bool placement, bool labels, bool memoryVariant)
{
    if (!form)
        return;
    markAsForm(form);
    Context cx{ini, form->objectName(), form, labels, true};
    const QString& s = cx.section;
    // Null for a top-level window, even if it has an owner, so an owned dialog does not count as
    // docked.
    QWidget* parent = form->isWindow() ? nullptr : form->parentWidget();
    ini.writeBool(s, QStringLiteral("Docked"), parent != nullptr);
    if (parent) {
        ini.writeString(s, QStringLiteral("DockSite"), dockSiteName(form));
        ini.writeString(s, QStringLiteral("DockParentClass"), dockParentClass(form));
    }
    // A minimised window is stored, and left, in the normal state.
    if (form->windowState() & Qt::WindowMinimized)
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    if (placement) {
        const QRect r = normalBounds(form);
        ini.writeInteger(s, QStringLiteral("Top"), r.y());
        ini.writeInteger(s, QStringLiteral("Left"), r.x());
        ini.writeInteger(s, QStringLiteral("Width"), r.width());
        ini.writeInteger(s, QStringLiteral("Height"), r.height());
        ini.writeInteger(s, QStringLiteral("FormStyle"), formStyleCode(form));
        ini.writeInteger(s, QStringLiteral("BorderStyle"), borderStyleCode(form));
        ini.writeInteger(s, QStringLiteral("WindowState"), windowStateCode(form));
        // One margin stands for all four; LoadFormState() applies it to every side.
        ini.writeInteger(s, QStringLiteral("BorderWidth"), form->contentsMargins().left());
    }
    const QFont f = form->font();
    ini.writeString(s, QStringLiteral("FontName"), f.family());
    ini.writeInteger(s, QStringLiteral("FontSize"), fontPoints(f));
    ini.writeInteger(s, QStringLiteral("FontStyle"), fontStyleCode(f));
    const bool ownPalette = form->testAttribute(Qt::WA_SetPalette);
    // Without a palette of its own the form stores system colours, which setRoleColor() later
    // recognises and leaves to the theme.
    ini.writeInteger(s, QStringLiteral("FontColor"), ownPalette ? toTColor(form->palette().color(QPalette::WindowText)) : clWindowText);
    ini.writeInteger(s, QStringLiteral("Color"), ownPalette ? toTColor(form->palette().color(QPalette::Window)) : clBtnFace);
    if (memoryVariant)
        ini.writeBool(s, QStringLiteral("Visible"), !form->isHidden());
    eachComponent(form, cx, true);
    // Comes last so that the form's keys and those of all its controls reach the file in one go.
    ini.updateFile();
}

// Window flags for the stored style codes; a docked window keeps them aside
// until it is a window again.
void applyStyles(QWidget* form, int formStyle, int borderStyle)
{
    // The codes are kept as properties even while the form is docked, because formStyleCode() and
    // borderStyleCode() read them from there until it is a window again.
    form->setProperty("FormStyle", formStyle);
    form->setProperty("BorderStyle", borderStyle);
    if (!form->isWindow())
        return;
    Qt::WindowFlags flags = form->windowFlags();
    const Qt::WindowFlags old = flags;
    flags.setFlag(Qt::WindowStaysOnTopHint, formStyle == 3);
    // Qt's window types share bits, and Tool contains those of Dialog. The old type has to be
    // cleared first, or adding Dialog to a Tool window would leave it a Tool.
    flags &= ~Qt::WindowType_Mask;
    switch (borderStyle) {
    case 3:
        flags |= Qt::Dialog;
        break;
    case 4:
    case 5:
        flags |= Qt::Tool;
        break;
    default:
        flags |= Qt::Window;
        break;
    }
    flags.setFlag(Qt::FramelessWindowHint, borderStyle == 0);
    // Codes 1, 3 and 4 are the borders of fixed size. With 5 the window is a Tool that can be
    // resized, and this flag alone tells it from 4 when the code is read back.
    flags.setFlag(Qt::MSWindowsFixedSizeDialogHint, borderStyle == 1 || borderStyle == 3 || borderStyle == 4);
    // A shown window keeps its place and stays the window it is.
    if (flags != old)
        lv::changeWindowFlags(form, flags);
}

} // namespace

// Gives 3 for a window that stays on top and 0 for any other. A docked form answers from the
// property, where a missing one also gives 0.
int formStyleCode(const QWidget* w)
{
    if (!w->isWindow())
        return w->property("FormStyle").toInt();
    return (w->windowFlags() & Qt::WindowStaysOnTopHint) ? 3 : 0;
}

int borderStyleCode(const QWidget* w)
{
    if (!w->isWindow()) {
        const QVariant v = w->property("BorderStyle");
        // A missing property must not be read as 0, which would mean a window without a frame; 2,
        // the ordinary sizeable window, is the default.
        return v.isValid() ? v.toInt() : 2;
    }
    const Qt::WindowFlags f = w->windowFlags();
    const bool fixed = f & Qt::MSWindowsFixedSizeDialogHint;
    // The frame is tested first, since a frameless window has a type as well. The types are then
    // compared for equality under the mask, because a simple bit test for Dialog would also accept
    // a Tool.
    if (f & Qt::FramelessWindowHint)
        return 0;
    if ((f & Qt::WindowType_Mask) == Qt::Tool)
        return fixed ? 4 : 5;
    if ((f & Qt::WindowType_Mask) == Qt::Dialog)
        return 3;
    return fixed ? 1 : 2;
}

int windowStateCode(const QWidget* w)
{
    // Gives 2 for a maximised window and 0 otherwise, so a minimised window that was not maximised
    // counts as normal.
    return (w->windowState() & Qt::WindowMaximized) ? 2 : 0;
}

int fontStyleCode(const QFont& f)
{
    // One bit per style, so they combine freely: bold and italic give 1 + 2 = 3. loadFont() takes
    // the same bits apart.
    return (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
}

void SaveFormState(QWidget* form, IniFile& ini, bool placement, bool labels)
{
    // Stores whether the form is visible as well. LoadFormState() does not apply that key, so
    // showing the form is up to the caller.
    saveForm(form, ini, placement, labels, true);
}

void SaveFormStateToIniFile(QWidget* form, IniFile& ini, bool placement, bool labels)
{
    saveForm(form, ini, placement, labels, false);
}

namespace {
} // namespace

void NoteSavedPlace(QWidget* window, const IniFile& ini, const QString& section)
{
    // One of the two keys is enough: the missing coordinate then keeps the window's present value.
    if (ini.valueExists(section, QStringLiteral("Left")) || ini.valueExists(section, QStringLiteral("Top")))
        MarkSavedPlace(window);
}

// Restores the form step by step: place, styles, window state, margins, font and colours, then the
// controls. A docked form is only sized and moved inside its parent; docking it is the work of
// LoadDockPlace().
void LoadFormState(QWidget* form, IniFile& ini, bool keepOnDesktop, bool labels)
{
    if (!form)
        return;
    markAsForm(form);
    Context cx{ini, form->objectName(), form, labels, false};
    const QString& s = cx.section;
    NoteSavedPlace(form, ini, s);
    const QRect r = normalBounds(form);
    const int top = ini.readInteger(s, QStringLiteral("Top"), r.y());
    const int left = ini.readInteger(s, QStringLiteral("Left"), r.x());
    const int width = ini.readInteger(s, QStringLiteral("Width"), r.width());
    const int height = ini.readInteger(s, QStringLiteral("Height"), r.height());
    if (form->isWindow()) {
        // The place is set before the window state, so a window that is then maximised has its
        // stored normal bounds to return to.
        placeWindow(form, QRect(left, top, width, height), keepOnDesktop ? std::optional(TDesktopRule::Keep) : std::nullopt);
    } else {
        if (QSize(width, height) != form->size())
            form->resize(std::max(0, width), std::max(0, height));
        if (QPoint(left, top) != form->pos())
            form->move(left, top);
    }
    const int formStyle = ini.readInteger(s, QStringLiteral("FormStyle"), formStyleCode(form));
    const int borderStyle = ini.readInteger(s, QStringLiteral("BorderStyle"), borderStyleCode(form));
    // Both codes are compared with the present ones first, because new window flags make Qt hide
    // or recreate the native window.
    if (formStyle != formStyleCode(form) || borderStyle != borderStyleCode(form))
        applyStyles(form, formStyle, borderStyle);
    const int state = ini.readInteger(s, QStringLiteral("WindowState"), windowStateCode(form));
    // Only these two bits are replaced; others, such as full screen, are kept. Any code but 2
    // gives a window that is neither minimised nor maximised.
    Qt::WindowStates ws = form->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (state == 2)
        ws |= Qt::WindowMaximized;
    if (ws != form->windowState())
        form->setWindowState(ws);
    const int border = ini.readInteger(s, QStringLiteral("BorderWidth"), form->contentsMargins().left());
    if (border >= 0 && border != form->contentsMargins().left())
        form->setContentsMargins(border, border, border, border);
    loadFont(cx, s, form);
    // The default of 0 would be black, so an absent key must not get this far.
    if (ini.valueExists(s, QStringLiteral("Color")))
        setRoleColor(form, QPalette::Window, ini.readInteger(s, QStringLiteral("Color"), 0));
    if (keepOnDesktop && form->isWindow() && (form->windowState() & Qt::WindowMinimized))
        form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
    // The controls come after the form's font and colours because they inherit them: loadFont()
    // compares a stored font with the inherited one, and needs no font of its own where the two
    // agree.
    eachComponent(form, cx, false);
}

// Writes to the IniFile object and does not call updateFile(). Every named item gets a key, and
// one that cannot be checked is stored as false.
void SaveMenuStates(QObject* component, IniFile& ini, const QString& section)
{
    walkMenu(component, [&](QAction* a, const QString& name) { ini.writeBool(section, name, a->isChecked()); });
}

void SaveMenuStatesToIniFile(QObject* component, IniFile& ini, const QString& section)
{
    // For callers that store a menu on its own: saveForm() makes the same call through the
    // component table and updates the file once at its end.
    SaveMenuStates(component, ini, section);
    ini.updateFile();
}

void LoadMenuStates(QObject* component, const IniFile& ini, const QString& section)
{
    walkMenu(component, [&](QAction* a, const QString& name) {
        // The present state is the default, so an item without a key keeps its check mark.
        const bool checked = ini.readBool(section, name, a->isChecked());
        if (checked != a->isChecked()) {
            // Loading shows the stored option; it does not run the item's command.
            const QSignalBlocker block(a);
            a->setChecked(checked);
        }
    });
}

void SaveGridColumns(QTableView* grid, IniFile& ini)
{
    const QString s = grid->objectName();
    const int n = gridColCount(grid);
    for (int c = 0; c < n; ++c) {
        // Column 0 gets the keys Col_0_Name and Col_0_Width in the grid's own section. Keys of
        // columns that no longer exist are not erased, and LoadGridColumns() passes over them
        // because it counts by the grid. The caller has to update the file.
        const QString key = QStringLiteral("Col_") + QString::number(c);
        ini.writeString(s, key + QStringLiteral("_Name"), gridCell(grid, c, 0));
        ini.writeInteger(s, key + QStringLiteral("_Width"), gridColWidth(grid, c));
    }
}

void LoadGridColumns(QTableView* grid, const IniFile& ini)
{
    const QString s = grid->objectName();
    const int n = gridColCount(grid);
    for (int c = 0; c < n; ++c) {
        const QString key = QStringLiteral("Col_") + QString::number(c);
        const QString title = ini.readString(s, key + QStringLiteral("_Name"), gridCell(grid, c, 0));
        // The title is read through gridCell() at row 0 but written to the model's header. The
        // model has its own column numbers, so the grid column is translated first.
        if (title != gridCell(grid, c, 0))
            grid->model()->setHeaderData(gridLogicalColumn(grid, c), Qt::Horizontal, title);
        const int width = ini.readInteger(s, key + QStringLiteral("_Width"), gridColWidth(grid, c));
        if (width != gridColWidth(grid, c))
            setGridColWidth(grid, c, width);
    }
}

QString GridLayoutFile(const QWidget* form, const QWidget* grid)
{
    // Form Main with grid Log gives Main_Log.dbg. The name holds no folder, so file access goes by
    // the current directory, which has to be the same when saving and loading.
    return form->objectName() + u'_' + grid->objectName() + QStringLiteral(".dbg");
}

QList<QPair<QString, QString>> SetFileDialogTypes(QFileDialog* dialog, const QString& text)
{
    QList<QPair<QString, QString>> items;
    QString rest = text;
    // Each round takes a name and its mask from the front of rest, and the loop depends on
    // NextCsvField() shortening it. Text|*.txt;*.log|All|*.* gives two pairs.
    while (!rest.isEmpty()) {
        const QString name = NextCsvField("|", rest);
        const QString mask = NextCsvField("|", rest);
        items.append({name, mask});
    }
    // Without a dialog the text is only split, and the caller still gets the pairs. Qt separates
    // masks by spaces, so *.txt;*.log becomes Text (*.txt *.log), while the returned pair keeps
    // the semicolon.
    if (dialog) {
        QStringList filters;
        for (const auto& item : items)
            filters << item.first + QStringLiteral(" (") + QString(item.second).replace(u';', u' ') + u')';
        dialog->setNameFilters(filters);
    }
    return items;
}

bool LoadDockPlace(QWidget* form, const IniFile& ini, const QStringList& ownSites)
{
    if (!form)
        return false;
    const QString s = form->objectName();
    // A form without the key counts as not docked and is left where it is.
    if (!ini.readBool(s, QStringLiteral("Docked"), false))
        return false;
    return restoreDockPlace(form, true, ini.readString(s, QStringLiteral("DockSite"), QString()), ownSites);
}

} // namespace lv
