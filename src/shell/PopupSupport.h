#pragma once
// What the windows share: the one way a menu item shows or hides a pop-up, the
// program's dialogs (answered by tests), and colour and number helpers.

#include "util/Colors.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QMenu;
class QMouseEvent;
class QObject;
class QPainter;
class QPrinter;
class QWidget;

namespace lv {
class DataGrid;
class Database;
}

// The pop-up windows' in-memory database: the time cards' and the reports'
// tables, which so never wait on the live session's writer.
lv::Database& PopupDatabase();

// Answers of the program's dialogs; an empty member shows the real dialog.
struct TDialogs {
    std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& file)> OpenFile;
    std::function<std::optional<QString>(const QString& title, const QString& filter, const QString& file)> SaveFile;
    // A folder picker opened at `start`.
    std::function<std::optional<QString>(const QString& title, const QString& start)> ChooseFolder;
    std::function<std::optional<QFont>(const QFont& current)> ChooseFont;
    // A pop-up's colour dialog has no title of its own: it is asked with an empty one.
    std::function<std::optional<TColor>(const QString& title, TColor current)> ChooseColor;
    std::function<std::optional<QString>(const QString& title, const QString& prompt, const QString& text)> InputText;
    // "Close Tab …": 0 Yes (the tab), 1 All (the application), 2 Cancel.
    std::function<int(const QString& text)> CloseTab;
    // The print dialog: false when cancelled; the printer is set up for the job.
    std::function<bool(QPrinter& printer)> Print;
    // A pop-up's printout: in place of the print dialog and the printer.
    std::function<void(QWidget* window)> PrintWindow;
};

namespace popups {

// Shows, reveals or hides one pop-up window wherever it sits; nothing for none.
void TogglePopup(QWidget* window);

// Puts a window whose section says it was docked back where it was docked
// ("pgMain", "pgPageControl", else "pgMaster"), shown.
void DockPopup(QWidget* window, const QString& dockSite);

// The pop-up windows' answers (the main window keeps its own, TfrmMain::Dialogs).
using TPopupDialogs = TDialogs;
TDialogs& PopupDialogs();

std::optional<QString> AskSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix);
// `start`: the file or folder the dialog opens at (the handler's third argument).
std::optional<QString> AskOpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& start = {});
std::optional<QString> AskFolder(QWidget* parent, const QString& title, const QString& start);
std::optional<QFont> AskFont(QWidget* parent, const QFont& current);
std::optional<TColor> AskColor(QWidget* parent, TColor current);
std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& prompt, const QString& text);

// Asks for a CSV file (dialog title, file types) and writes the table into it;
// a file that cannot be written is reported.
void SaveTableCsv(QWidget* window, const QAbstractItemModel* table, const QString& title, const QString& filter);

// A data-grid window's printout on a job the caller has begun: the program's
// title and notice line at the top, the grid under the window's caption, the
// event, the track and the time of printing, and the notice line at the foot.
void PrintGridWindow(QPainter& painter, const QWidget* window, const lv::DataGrid* grid);
// The print dialog, then the printout on the chosen printer (a test's Print
// handler takes the window instead).
void PrintWithDialog(QWidget* window, const lv::DataGrid* grid);

// A right click on the grid's cells or its column titles pops up `menu` there.
void PopUpMenuOnGrid(lv::DataGrid* grid, QMenu* menu);

// The column of `grid` that a mouse press on its cells or its header (`watched`) is on;
// -1 for a press anywhere else.
int PressedColumn(const lv::DataGrid* grid, const QObject* watched, const QMouseEvent& press);

// A tyre letter's cell: "A" the alternate tyre colour, "P" white on black, "W"
// black on `wet`, any other black on white.
void TireLetterColors(QChar first, TColor wet, TColor& brush, TColor& font);

QColor ToQColor(TColor color);
TColor FromQColor(const QColor& color);

// Fixed-point text with `decimals` decimals and the locale's separator.
QString FixedText(double value, int decimals);
// The shortest text that reads back as the value, with the locale's separator.
QString GeneralText(double value);
// A number in the locale's format (blanks around it allowed); nothing for anything else.
std::optional<double> ReadNumber(const QString& text);

} // namespace popups
