#pragma once

// Saving and restoring a window's layout and the state of its controls in the
// settings file. A window's section is named by its objectName; each control
// is keyed by its objectName; unnamed objects (and Qt's own "qt_…" parts) are
// not components and are passed over.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class QFileDialog;
class QFont;
class QObject;
class QTableView;
class QWidget;

namespace lv {

class DataGrid;
class IniFile;

// Writes the window's section and its controls, then writes the whole settings
// file back to disk. `placement` adds the bounds, style and state keys;
// `labels` adds a section per label.
void SaveFormState(QWidget* form, IniFile& ini, bool placement = true, bool labels = false);

// The same for another INI file, without "Visible" and without moving the
// window back; the file is written at the end.
void SaveFormStateToIniFile(QWidget* form, IniFile& ini, bool placement = true, bool labels = false);

// Reads the window's section and its controls; a missing key leaves the
// current value. Check boxes and menu items are set without running their
// handlers. With `keepOnDesktop` the window is moved back onto the desktop.
void LoadFormState(QWidget* form, IniFile& ini, bool keepOnDesktop = true, bool labels = false);

// Marks a window whose section holds a place of its own ("Left" or "Top"),
// see MarkSavedPlace.
void NoteSavedPlace(QWidget* window, const IniFile& ini, const QString& section);

// The dock place of the window's section: with "Docked" true, "DockSite"
// "pgMain" docks it into pgMain, "pgPageControl" into the dock host, a name of
// `ownSites` into that site and anything else into "pgMaster", also while
// docking is locked. False when it stays where it is.
bool LoadDockPlace(QWidget* form, const IniFile& ini, const QStringList& ownSites = {});

// Checked states of a menu bar, menu or menu item and all its sub-items: one
// key per named item (a submenu's item is named by its menu).
void SaveMenuStates(QObject* component, IniFile& ini, const QString& section);
void SaveMenuStatesToIniFile(QObject* component, IniFile& ini, const QString& section);
void LoadMenuStates(QObject* component, const IniFile& ini, const QString& section);

// "Col_<n>_Name" (title) and "Col_<n>_Width" of every column, in the grid's section.
void SaveGridColumns(QTableView* grid, IniFile& ini);
void LoadGridColumns(QTableView* grid, const IniFile& ini);

// The column-layout file of a data grid: "<form>_<grid>.dbg", no folder.
QString GridLayoutFile(const QWidget* form, const QWidget* grid);

// Replaces the dialog's file types by the "name|mask|name|mask…" pairs of `text`
// and returns them.
QList<QPair<QString, QString>> SetFileDialogTypes(QFileDialog* dialog, const QString& text);

// The items a stored combo-box "_Items" value stands for: "a<CRLF>b<CRLF>" as
// written by SaveFormState, or an older comma list "a,b,c".
QStringList comboItemsFromSetting(const QString& value);

// Enumeration codes of the settings file.
int formStyleCode(const QWidget* w);
int borderStyleCode(const QWidget* w);
int windowStateCode(const QWidget* w); // 0 normal (also for minimised), 2 maximised
int fontStyleCode(const QFont& font);

} // namespace lv
