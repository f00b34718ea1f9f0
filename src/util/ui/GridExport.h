#pragma once

// The output commands every table window offers: clipboard text and pictures,
// CSV files, printing and column sizing, for string grids (any QTableView,
// read through the grid access of StringGrid.h) and data grids.

#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

class QAbstractItemModel;
class QObject;
class QPainter;
class QTableView;
class QWidget;

namespace lv {

class DataGrid;

// Print margins in inches ("Print" section of the settings file).
extern double PrintMarginTop;
extern double PrintMarginLeft;
extern double PrintMarginBottom;
extern double PrintMarginRight;

// Empties every cell of rows 1… (the title row stays).
void ClearGridRows(QTableView* grid);

// The grid as clipboard text: cells of shown columns, `separator` (Tab when
// empty) after each but the grid's last column, rows separated by CR alone.
// With `stripMarkers`, number cells lose their colour markers.
QString GridClipboardText(const QTableView* grid, bool stripMarkers, const QString& separator);
void CopyGridToClipboard(const QTableView* grid, bool stripMarkers, const QString& separator = {});

// All records as Tab-separated lines under a title line, CR LF between lines.
QString DBGridClipboardText(const DataGrid* grid, bool formatTimes, int decimals);
void CopyDBGridToClipboard(const DataGrid* grid, bool formatTimes, int decimals);

// A picture on the clipboard: a visible window, an image or pixmap, or — for a
// popup menu's item — the grid the popup menu belongs to (the menu's
// "PopupComponent" property, else its parent widget).
void CopyObjectImageToClipboard(QObject* object);

// Asks for the four margins; the first answer that is not a number ends it.
// `ask` (prompt, current text) → answer or nothing for Cancel; an input box when empty.
using MarginAsker = std::function<std::optional<QString>(const QString& prompt, const QString& current)>;
void AskPrintMargins(QWidget* parent = nullptr, const MarginAsker& ask = {});

// Printing on a print job the caller has begun (a QPainter active on a printer
// or a PDF writer) and ends afterwards. startY 0 means the top margin; fontSize
// 0 keeps the grid's. Neither moves, resizes nor minimises any window.
bool PrintDBGrid(QPainter& painter, const DataGrid* grid, const QString& title, int startY, int fontSize,
                 bool formatTimes, int decimals, bool blankMinusOne);
// The one-line notice at the head or foot of a printed page, black on white at
// 10 points, its top at y; gives the line's height. The font stays as set.
int PrintNoticeLine(QPainter& painter, int x, int y, const QString& text);
// The height PrintNoticeLine's line takes on the painter's device.
int NoticeLineHeight(QPainter& painter);
// Returns the Y below the last printed row.
int PrintStringGrid(QPainter& painter, const QTableView* grid, const QString& title, int startY, int fontSize,
                    bool formatTimes, int decimals, bool blankMinusOne);

// CSV files: RFC 4180 quoting of fields that hold a comma, a quote or a line
// break; lines end with CR LF; UTF-8. False (with `error`) when the file cannot be written.
bool SaveGridToCsv(const QTableView* grid, const QString& fileName, QString* error = nullptr);
bool ExportTableToCsv(const QAbstractItemModel* table, const QString& fileName, QString* error = nullptr);
QString CsvField(const QString& text);
// Whether a field must be quoted, and the field in quotes (those inside
// doubled) appended to out: the two halves of CsvField, for lines built in place.
bool CsvFieldNeedsQuotes(QStringView text);
void AppendQuotedCsvField(QString& out, QStringView text);

void AutoSizeDBGridColumns(DataGrid* grid, int margin, bool reset, bool includeTitles);
void AutoSizeGridColumns(QTableView* grid, int margin, bool reset, bool includeTitleRow);

} // namespace lv
