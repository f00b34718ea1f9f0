/*
 * Gives the pop-up windows their shared services: a database, showing and docking, questions to
 * the user, CSV saving, printing, and colour and number conversion. Each Ask function first tries
 * its handler in PopupDialogs and opens the real dialog only when that handler is unset. A
 * cancelled dialog comes back as nullopt. SaveTableCsv builds on AskSaveFile, and PrintWithDialog
 * sets up the printer before PrintGridWindow draws on it.
 */
#include "shell/PopupSupport.h"

#include "platform/ui/FileDialog.h"
#include "shell/Shell.h"
#include "shell/ProgramOptions.h"
#include "model/Globals.h"
#include "platform/Database.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "util/ui/GridExport.h"
#include "platform/ui/Docking.h"
#include "util/NumberText.h"

#include <QApplication>
#include <QColorDialog>
#include <QDateTime>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QFileDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>

#include <cmath>

lv::Database& PopupDatabase()
{
    static lv::Database db;
    // Tested on each call, so the first use opens the database and a later one opens it again if
    // it has been closed.
    if (!db.isOpen()) {
        db.openInMemory();
        db.setDatabaseName(QStringLiteral("PopUps"));
    }
    return db;
}

namespace popups {

void TogglePopup(QWidget* window)
{
    if (!window)
        return;
    // Qt counts a minimized window as visible, so without this case the toggle below would hide it
    // instead of bringing it back.
    if (window->isVisible() && window->isMinimized()) {
        window->showNormal();
        window->raise();
        return;
    }
    const QList<lv::DockParent> parents = lv::dockParents(window);
    if (!window->parentWidget()) {
        window->setVisible(!window->isVisible());
    } else if (!parents.isEmpty() && parents.first().Kind == lv::DockParentKind::Panel) {
        // A window in a panel toggles; one on a page is brought into view with its pages and host.
        window->setVisible(!window->isVisible());
    } else {
        lv::revealForm(window);
    }
    // Read afresh, since the branches above may have shown or hidden the window. After a hide the
    // main window is activated, if there is one.
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        window->setFocus();
    } else if (Shell()) {
        Shell()->Activate();
    }
}

void DockPopup(QWidget* window, const QString& dockSite)
{
    // A site that is not there (yet) leaves the window floating; shown either way.
    if (!window)
        return;
    // Placed before it is shown, so a hidden window first appears where it belongs.
    lv::restoreDockPlace(window, true, dockSite);
    window->show();
}

TDialogs& PopupDialogs()
{
    // One set for the whole program: a handler put in here answers for all callers until it is
    // cleared.
    static TDialogs dialogs;
    return dialogs;
}

std::optional<QString> AskSaveFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix)
{
    // The handler is not given defaultSuffix, so it must return the file name complete with its
    // ending.
    if (PopupDialogs().SaveFile)
        return PopupDialogs().SaveFile(title, filter, {});
    lv::FileDialog dialog(parent, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Splits Qt's joined filter form: "CSV (*.csv);;All (*)" becomes two entries.
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QFont> AskFont(QWidget* parent, const QFont& current)
{
    if (PopupDialogs().ChooseFont)
        return PopupDialogs().ChooseFont(current);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, parent);
    // On cancel getFont returns the font it was given, so only ok tells a cancel from a choice.
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

std::optional<QString> AskOpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& start)
{
    if (PopupDialogs().OpenFile)
        return PopupDialogs().OpenFile(title, filter, start);
    lv::FileDialog dialog(parent, title, start);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filter.split(QStringLiteral(";;")));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> AskFolder(QWidget* parent, const QString& title, const QString& start)
{
    if (PopupDialogs().ChooseFolder)
        return PopupDialogs().ChooseFolder(title, start);
    const QString folder = lv::GetExistingDirectory(parent, title, start);
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

std::optional<TColor> AskColor(QWidget* parent, TColor current)
{
    if (PopupDialogs().ChooseColor)
        return PopupDialogs().ChooseColor(QString(), current);
    const QColor c = QColorDialog::getColor(ToQColor(current), parent);
    return c.isValid() ? std::optional<TColor>(FromQColor(c)) : std::nullopt;
}

std::optional<QString> AskText(QWidget* parent, const QString& title, const QString& prompt, const QString& text)
{
    if (PopupDialogs().InputText)
        return PopupDialogs().InputText(title, prompt, text);
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, text, &ok);
    // An empty answer that was accepted comes back as an empty string, not as nullopt.
    return ok ? std::optional<QString>(answer) : std::nullopt;
}

void SaveTableCsv(QWidget* window, const QAbstractItemModel* table, const QString& title, const QString& filter)
{
    const std::optional<QString> file = AskSaveFile(window, title, filter, QStringLiteral("csv"));
    if (!file || file->isEmpty())
        return;
    QString error;
    if (!lv::ExportTableToCsv(table, *file, &error))
        lv::ShowMessage(error, lv::MessageKind::Error, window);
}

void PrintGridWindow(QPainter& painter, const QWidget* window, const lv::DataGrid* grid)
{
    QPaintDevice* dev = painter.device();
    // Dots per inch times a margin in inches gives device dots: at 600 dpi a margin of 0.5 would
    // be 300. The horizontal resolution serves both margins.
    const int p = dev->logicalDpiX();
    const int x = qRound(p * lv::PrintMarginLeft);
    const int y = qRound(p * lv::PrintMarginTop);
    const QString line = QApplication::applicationName() + QStringLiteral(" - Live timing");
    const int lineHeight = lv::PrintNoticeLine(painter, x, y, line);
    // Window "Results", event "Spring" and track "Oval" give "Results Spring-Oval (Printed at:"
    // followed by the time and a closing bracket.
    const QString title = window->windowTitle() + QLatin1Char(' ') + LiveSessionInfo.EventName + QLatin1Char('-')
        + LiveSessionInfo.TrackName + QStringLiteral(" (Printed at:")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char(')');
    // The grid starts below the top notice line by the height PrintNoticeLine returned.
    lv::PrintDBGrid(painter, grid, title, y + lineHeight, 0, ShowMinutes, LiveSessionInfo.NullTime, false);
    lv::PrintNoticeLine(painter, x, dev->height() - lv::NoticeLineHeight(painter), line);
}

void PrintWithDialog(QWidget* window, const lv::DataGrid* grid)
{
    if (PopupDialogs().PrintWindow) {
        PopupDialogs().PrintWindow(window);
        return;
    }
    QPrinter printer;
    QPrintDialog dialog(&printer, window);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    // begin fails when the printer cannot be opened; nothing is printed then and no message is
    // shown.
    if (!painter.begin(&printer))
        return;
    PrintGridWindow(painter, window, grid);
    painter.end();
}

QColor ToQColor(TColor color)
{
    const TColor rgb = ColorToRGB(color);
    // TColor keeps red in the lowest byte and blue in the third, the reverse of Qt's order:
    // 0x0080FF is red 255, green 128, blue 0. FromQColor packs them back the same way and drops
    // alpha.
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& color)
{
    return TColor(color.red() | (color.green() << 8) | (color.blue() << 16));
}

void PopUpMenuOnGrid(lv::DataGrid* grid, QMenu* menu)
{
    QHeaderView* titles = grid->horizontalHeader();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // The grid reports the position in its viewport's coordinates, so the viewport maps it to the
    // screen. The titles are a widget of their own and need their own policy and connection. With
    // menu as the context, both connections end when it is destroyed.
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint& pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    titles->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(titles, &QWidget::customContextMenuRequested, menu,
                     [titles, menu](const QPoint& pos) { menu->popup(titles->mapToGlobal(pos)); });
}

int PressedColumn(const lv::DataGrid* grid, const QObject* watched, const QMouseEvent& press)
{
    // The position is relative to the widget that got the press, so watched must be that widget.
    // Both branches give the model's column, even after columns are moved, and -1 where there is
    // none.
    const QPoint at = press.position().toPoint();
    if (watched == grid->viewport())
        return grid->indexAt(at).column();
    if (watched == grid->horizontalHeader())
        return grid->horizontalHeader()->logicalIndexAt(at);
    return -1;
}

void TireLetterColors(QChar first, TColor wet, TColor& brush, TColor& font)
{
    // The match is exact: a lower-case letter or a null character falls through to black on white.
    if (first == QLatin1Char('A')) {
        brush = AlternateTireColor;
        font = ContrastTextColor(AlternateTireColor, clWhite);
    } else if (first == QLatin1Char('P')) {
        brush = clBlack;
        font = clWhite;
    } else if (first == QLatin1Char('W')) {
        brush = wet;
        font = clBlack;
    } else {
        brush = clWhite;
        font = clBlack;
    }
}

QString FixedText(double value, int decimals)
{
    // QString::number writes a point in any locale, so it is swapped afterwards: 3.14159 with 2
    // decimals gives 3.14, or 3,14 where the separator is a comma.
    QString text = QString::number(value, 'f', decimals);
    if (DecimalSeparator() != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

QString GeneralText(double value)
{
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads 0.3. From 1e15 upwards
    // the text takes exponent form.
    QString text = QString::number(value, 'g', 15);
    if (DecimalSeparator() != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), DecimalSeparator());
    return text;
}

std::optional<double> ReadNumber(const QString& text)
{
    double v = 0;
    // Infinity and NaN count as unreadable even if the parser accepts them, so callers get a
    // finite number or nullopt.
    if (!TryParseDouble(text, v) || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace popups
