/*
 * Turns grids into clipboard text, pictures, CSV files and printed pages, and also empties grids
 * and fits column widths to their text. Functions for a DataGrid read its model, labels and field
 * kinds, while those for a plain table view go through the gridCell family, where row 0 holds the
 * titles. Printing shares four margins kept in inches, which are turned into device pixels at each
 * call, so they have to be set before a table is printed. A caller can stack tables and notices on
 * one page by passing a start position and moving it on by what was printed. Both CSV exports
 * build their lines and write their file through the same two helpers.
 */
#include "util/ui/GridExport.h"

#include "platform/ui/DataGrid.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/StringGrid.h"
#include "util/Colors.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QMenu>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPixmap>
#include <QSaveFile>
#include <QTableView>

#include <algorithm>
#include <cmath>

namespace lv {

// Margins in inches, shared by the whole program. The print functions read them when they start,
// so a change takes effect with the next table.
double PrintMarginTop = 0;
double PrintMarginLeft = 0;
double PrintMarginBottom = 0;
double PrintMarginRight = 0;

namespace {

QColor qcolor(TColor c)
{
    const TColor rgb = ColorToRGB(c);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor tcolor(const QColor& c)
{
    return RGBToColor(c.red(), c.green(), c.blue());
}

int roundHalfEven(double v)
{
    return static_cast<int>(RoundHalfEven(v));
}

// Looks at the first and last character only: "12T" and "T12" pass, "A1B" does not. The empty
// check comes first because front() and back() need a character.
bool startsOrEndsWithDigit(const QString& s)
{
    return !s.isEmpty() && (s.front().isDigit() || s.back().isDigit());
}

// Colour markers the results writers put into number cells.
QString stripMarkers(QString text)
{
    // Removes only the first occurrence of each letter, and only in upper case: "12.5T*" becomes
    // "12.5", but "TT9" becomes "T9". The caller decides whether the cell is a number, since a
    // name would lose letters here.
    static const char kMarkers[] = {'T', 'W', 'A', 'X', 'Y', 'R', '*', 'P', 'K', 'C'};
    for (char m : kMarkers) {
        const qsizetype at = text.indexOf(QLatin1Char(m));
        if (at >= 0)
            text.remove(at, 1);
    }
    return text;
}

// Columns whose text may contain the marker letters as real content. The whole title has to match,
// in any case: "Driver" is found, "Gap 2" is not.
bool keepsMarkers(const QString& title)
{
    static const QStringList kTitles{QStringLiteral("NAME"), QStringLiteral("DRIVER"), QStringLiteral("DIFF"),
                                     QStringLiteral("GAP"), QStringLiteral("STATUS"), QStringLiteral("QSTATUS"),
                                     QStringLiteral("CLASS")};
    return kTitles.contains(title.toUpper());
}

// Null when the painter draws on something without pages, such as an image; newPage then does
// nothing.
QPagedPaintDevice* pagedDevice(QPainter& painter)
{
    return dynamic_cast<QPagedPaintDevice*>(painter.device());
}

void newPage(QPainter& painter)
{
    if (QPagedPaintDevice* d = pagedDevice(painter))
        d->newPage();
}

// Converts with the device's resolution: 0.5 inch at 600 dpi gives 300 pixels.
int marginPixels(QPainter& painter, double inches)
{
    return roundHalfEven(inches * painter.device()->logicalDpiX());
}

// The colour a cell shows on screen, as its view's delegate paints it; the view
// is not scrolled or resized for it.
QColor cellBackground(const QTableView* view, const QModelIndex& index, const QSize& size)
{
    // At least 4 by 4 pixels, so that the pixel sampled at (2, 2) exists even for a tiny cell.
    const QSize s(std::max(size.width(), 4), std::max(size.height(), 4));
    QImage image(s, QImage::Format_ARGB32);
    // The view's base colour remains where the delegate paints no background of its own.
    image.fill(view->palette().color(QPalette::Base));
    {
        QPainter p(&image);
        QStyleOptionViewItem option;
        option.initFrom(view->viewport());
        option.rect = QRect(QPoint(0, 0), s);
        option.font = view->font();
        option.fontMetrics = QFontMetrics(view->font());
        option.widget = view;
        // Without these states a selected, focused or hovered cell would give its highlight colour
        // instead of its own.
        option.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
        option.features |= QStyleOptionViewItem::HasDisplay;
        view->itemDelegateForIndex(index)->paint(&p, option, index);
    }
    // Sampled a little inside the corner, away from the cell's edge. The inner block has ended the
    // painter by now. Black and fully transparent results become white, so the cell is not printed
    // as a black block.
    QColor c = image.pixelColor(2, 2);
    if (!c.isValid() || c == Qt::black || c.alpha() == 0)
        c = Qt::white;
    return c;
}

QColor headerBackground(const QTableView* view, int logical)
{
    // The model's own header colour comes first, then the header's button colour. As with cells,
    // black is replaced by white.
    const QVariant v = view->model()->headerData(logical, Qt::Horizontal, Qt::BackgroundRole);
    QColor c = v.canConvert<QBrush>() ? v.value<QBrush>().color() : QColor();
    if (!c.isValid())
        c = view->horizontalHeader()->palette().color(QPalette::Button);
    if (c == Qt::black)
        c = Qt::white;
    return c;
}

// Quotes each field as needed and ends the line with CRLF: the fields a and b,c give a,"b,c". With
// `trailingComma` a comma follows the last field too; an empty list gives just the line break.
QString csvLine(const QStringList& fields, bool trailingComma)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        line += CsvField(fields.at(i));
    }
    if (trailingComma && !fields.isEmpty())
        line += u',';
    return line + QStringLiteral("\r\n");
}

bool writeText(const QString& fileName, const QString& text, QString* error)
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file as it was. The conditions run in order and stop at the first
    // failure. `error` may be null.
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

// Text of one cell for the clipboard, chosen by field kind. Dates, integers and time-like floats
// are formatted from the raw edit value; everything else uses the text the model displays.
QString dbFieldText(const DataGrid* grid, int logical, int row, bool formatTimes, int decimals)
{
    const QModelIndex index = grid->model()->index(row, logical);
    const QVariant value = index.data(Qt::EditRole);
    const QString label = grid->displayLabel(logical);
    switch (grid->fieldKind(logical)) {
    case FieldKind::DateTime:
        return value.toDateTime().toString(QStringLiteral("MM/dd/yyyy H:mm:ss.zzz"));
    case FieldKind::Integer:
        return QString::number(value.toLongLong());
    case FieldKind::Float: {
        // Labels containing "Elapsed" or "TOD" are times even with `formatTimes` off. With it on,
        // other float columns become times as well, except labels starting with T or P or
        // containing "speed" in any case. "TOD" starts with T but still passes through the first
        // test; "Top Speed" keeps its display text.
        const bool timeLabel = label.contains(QLatin1String("Elapsed")) || label.contains(QLatin1String("TOD"));
        const bool formatted = formatTimes && !label.startsWith(u'T') && !label.startsWith(u'P')
            && !label.toUpper().contains(QLatin1String("SPEED"));
        if (formatted || timeLabel)
            return FormatTimeValue(true, decimals, value.toDouble());
        break;
    }
    default:
        break;
    }
    return index.data(Qt::DisplayRole).toString();
}

} // namespace

void ClearGridRows(QTableView* grid)
{
    if (!grid || !grid->model())
        return;
    // A string grid clears its rows itself. In other models each cell is overwritten with an empty
    // string, so the number of rows stays the same.
    if (auto* sg = qobject_cast<StringGridModel*>(grid->model())) {
        sg->clearRows();
        return;
    }
    QAbstractItemModel* m = grid->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            m->setData(m->index(r, c), QString(), Qt::EditRole);
}

QString GridClipboardText(const QTableView* grid, bool strip, const QString& separator)
{
    // An empty separator stands for a tab.
    const QString sep = separator.isEmpty() ? QStringLiteral("\t") : separator;
    const int cols = gridColCount(grid);
    const int rows = gridRowCount(grid);
    // Row 0 holds the titles; they are needed below to decide which columns keep their markers.
    QStringList titles;
    for (int c = 0; c < cols; ++c)
        titles << gridCell(grid, c, 0);
    QString text;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (gridColWidth(grid, c) <= 0)
                continue;
            QString cell = gridCell(grid, c, r);
            // Markers stay in the title row, in the first column, in cells that neither start nor
            // end with a digit, and in the columns named by keepsMarkers. With `strip`, "23.456*"
            // in a column titled "Last" is copied as "23.456", while "T5" under "Class" is
            // unchanged.
            if (strip && r > 0 && c > 0 && startsOrEndsWithDigit(cell) && !keepsMarkers(titles.at(c)))
                cell = stripMarkers(cell);
            text += cell;
            if (c != cols - 1)
                text += sep;
        }
        // Rows are separated by a single carriage return, with none after the last row.
        if (r != rows - 1)
            text += u'\r';
    }
    return text;
}

void CopyGridToClipboard(const QTableView* grid, bool strip, const QString& separator)
{
    QGuiApplication::clipboard()->setText(GridClipboardText(grid, strip, separator));
}

QString DBGridClipboardText(const DataGrid* grid, bool formatTimes, int decimals)
{
    const auto* header = grid->horizontalHeader();
    const int cols = grid->model()->columnCount();
    // Collected in visual order as logical indexes, so columns the user has moved are copied in
    // the order seen on screen. Hidden and zero-width columns are left out.
    QList<int> shown;
    for (int v = 0; v < cols; ++v) {
        const int logical = header->logicalIndex(v);
        if (!grid->isColumnHidden(logical) && grid->columnWidth(logical) > 0)
            shown << logical;
    }
    QStringList lines;
    QString title;
    // Every field is followed by a tab, the last one too, in the title line as well as in the rows
    // below, so the columns line up when pasted.
    for (int logical : shown)
        title += grid->displayLabel(logical) + u'\t';
    lines << title;
    const int rows = grid->model()->rowCount();
    for (int r = 0; r < rows; ++r) {
        QString line;
        for (int logical : shown) {
            QString text = dbFieldText(grid, logical, r, formatTimes, decimals);
            // An empty cell in the column labelled "P" gets its row number, counted from 1.
            if (text.isEmpty() && grid->displayLabel(logical) == QLatin1String("P"))
                text = QString::number(r + 1);
            line += text + u'\t';
        }
        lines << line;
    }
    return lines.join(QStringLiteral("\r\n"));
}

void CopyDBGridToClipboard(const DataGrid* grid, bool formatTimes, int decimals)
{
    // Override cursors are stacked by Qt, so this call needs exactly one matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QGuiApplication::clipboard()->setText(DBGridClipboardText(grid, formatTimes, decimals));
    QApplication::restoreOverrideCursor();
}

// Accepts a menu item or a window. For a menu item it first finds the control the menu belongs to;
// a window is copied only while visible. Other objects, and null, leave the clipboard alone.
void CopyObjectImageToClipboard(QObject* object)
{
    QClipboard* clip = QGuiApplication::clipboard();
    if (auto* action = qobject_cast<QAction*>(object)) {
        QMenu* menu = qobject_cast<QMenu*>(action->parent());
        if (!menu)
            return;
        // The "PopupComponent" property of the menu wins if it holds a widget; otherwise the
        // menu's parent widget is used.
        QWidget* control = menu->property("PopupComponent").value<QWidget*>();
        if (!control)
            control = menu->parentWidget();
        if (!control)
            return;
        // A table is grabbed directly. A window goes through this function once more and ends in
        // the widget branch below, which also checks that it is visible. For other controls only
        // the name is shown.
        if (qobject_cast<QTableView*>(control))
            clip->setPixmap(control->grab());
        else if (control->isWindow())
            CopyObjectImageToClipboard(control);
        else
            ShowMessage(control->objectName());
        return;
    }
    if (auto* w = qobject_cast<QWidget*>(object)) {
        if (w->isWindow() && w->isVisible())
            clip->setPixmap(w->grab());
        return;
    }
}

// Asks for the four margins one after another and stores each answer before the next question.
// Cancelling or entering something that is not a number ends the round: after 0.5, 1 and a cancel,
// top and left are changed while bottom and right keep their values. `ask` replaces the input
// dialog when given.
void AskPrintMargins(QWidget* parent, const MarginAsker& ask)
{
    const MarginAsker asker = ask ? ask : MarginAsker([parent](const QString& prompt, const QString& current) {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, QStringLiteral("Set Print Margins"), prompt,
                                                   QLineEdit::Normal, current, &ok);
        return ok ? std::optional<QString>(text) : std::nullopt;
    });
    struct Item
    {
        const char* prompt;
        double* value;
    };
    const Item items[] = {{"Top Margin (inches)", &PrintMarginTop},
                          {"Left Margin (inches)", &PrintMarginLeft},
                          {"Bottom Margin (inches)", &PrintMarginBottom},
                          {"Right Margin (inches)", &PrintMarginRight}};
    for (const Item& item : items) {
        QString current = QString::number(*item.value);
        // QString::number writes a point in every locale, so it is replaced by the separator in
        // use before the value is shown.
        current.replace(u'.', DecimalSeparator());
        const std::optional<QString> answer = asker(QString::fromLatin1(item.prompt), current);
        double v = 0;
        if (!answer || !TryParseDouble(answer->trimmed(), v))
            return;
        *item.value = v;
    }
}

// Prints the title, a header and all rows, sizing columns in characters of the print font rather
// than in screen pixels. If the columns are too wide for the page, the font shrinks and everything
// derived from it follows. An exception is reported in a message and gives false.
bool PrintDBGrid(QPainter& painter, const DataGrid* grid, const QString& title, int startY, int fontSize,
                 bool formatTimes, int decimals, bool blankMinusOne)
{
    try {
        QPaintDevice* dev = painter.device();
        const int dpiX = dev->logicalDpiX();
        const int dpiY = dev->logicalDpiY();
        const int pageWidth = dev->width();
        const int pageHeight = dev->height();
        const QColor black = qcolor(ContrastTextColor(clWhite, clBlack));
        QFont font = grid->font();
        if (fontSize > 0)
            font.setPointSize(fontSize);
        // pointSize() is -1 for a font set in pixels, so 9 points are assumed then.
        int size = font.pointSize() > 0 ? font.pointSize() : 9;
        // Printed width of one character, in device pixels: 9 points at 600 dpi give 9 * 600 / 100
        // = 54.
        int unit = size * dpiX / 100;
        const QFontMetrics gridMetrics(grid->font());
        const int xWidth = std::max(1, gridMetrics.horizontalAdvance(u'X'));

        const auto* header = grid->horizontalHeader();
        const int cols = grid->model()->columnCount();
        struct Col
        {
            int logical;
            int chars;
        };
        QList<Col> shown;
        long long total = 0;
        for (int v = 0; v < cols; ++v) {
            const int logical = header->logicalIndex(v);
            const int w = grid->isColumnHidden(logical) ? 0 : grid->columnWidth(logical);
            if (w < 1)
                continue;
            // Screen width in whole characters. With an X of 8 pixels, a column of 80 pixels has
            // 10 characters and is printed (10 + 1) * 54 = 594 pixels wide; the extra character
            // leaves room for padding.
            const int chars = w / xWidth;
            shown.append({logical, chars});
            total += static_cast<long long>(chars + 1) * unit;
        }
        // Shrinks in proportion and cuts the fraction off, since rounding up could exceed the page
        // again: size 9 with a total of 6000 on a page of 4800 gives 7.2, so 7.
        if (total > pageWidth)
            size = static_cast<int>(std::trunc(double(size) * pageWidth / double(total)));
        size = std::max(size, 1);
        font.setPointSize(size);
        painter.setFont(font);
        // Has to be computed again from the final size, because all column widths below are
        // multiples of it.
        unit = size * dpiX / 100;
        const int rowHeight = size * dpiY / 50;
        const int left = marginPixels(painter, PrintMarginLeft);
        const int top = marginPixels(painter, PrintMarginTop);
        const int bottom = marginPixels(painter, PrintMarginBottom);

        // A start of 0 means the top margin.
        int y = startY != 0 ? startY : top;
        // Draws title and column captions at `y` and moves `y`, captured by reference, to the
        // first row below them. It runs at the start and again after each page break.
        auto printHeader = [&](const QColor& cellColor) {
            painter.setBrush(Qt::white);
            painter.setPen(black);
            const QRect titleRect = painter.boundingRect(QRect(left, y, pageWidth, rowHeight), Qt::AlignLeft | Qt::AlignTop, title);
            painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, title);
            y += titleRect.height();
            int x = left;
            for (const Col& c : shown) {
                const int w = (c.chars + 1) * unit;
                const QRect r(x, y, w, rowHeight);
                painter.setBrush(cellColor);
                painter.setPen(QPen(qcolor(ContrastTextColor(tcolor(cellColor), clBlack)), 5));
                painter.drawRect(r);
                QString caption = grid->displayLabel(c.logical);
                if (caption.isEmpty())
                    caption = grid->fieldName(c.logical);
                const bool isString = grid->fieldKind(c.logical) == FieldKind::String;
                painter.setPen(black);
                painter.drawText(r.adjusted(unit, 0, -unit, 0), (isString ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter, caption);
                x += w;
            }
            y += rowHeight;
        };
        printHeader(Qt::yellow);

        const int rows = grid->model()->rowCount();
        for (int r = 0; r < rows; ++r) {
            int x = left;
            for (const Col& c : shown) {
                const int w = (c.chars + 1) * unit;
                const QRect rect(x, y, w, rowHeight);
                painter.setBrush(Qt::white);
                painter.setPen(QPen(black, 1));
                painter.drawRect(rect);
                const QModelIndex index = grid->model()->index(r, c.logical);
                const FieldKind kind = grid->fieldKind(c.logical);
                QString text;
                int align = Qt::AlignRight;
                if (kind == FieldKind::String) {
                    text = index.data(Qt::DisplayRole).toString();
                    // A single character is centred, longer strings are left-aligned, and the
                    // other field kinds stay on the right.
                    align = text.size() == 1 ? Qt::AlignHCenter : Qt::AlignLeft;
                } else if (kind == FieldKind::Float) {
                    const double v = index.data(Qt::EditRole).toDouble();
                    const QString name = grid->fieldName(c.logical);
                    // Zero is printed as an empty cell, and so is -1 when `blankMinusOne` is set.
                    if (v == 0 || (blankMinusOne && v == -1))
                        text.clear();
                    else if (name == QLatin1String("ElapsedTime") || name == QLatin1String("TOD")
                             || (formatTimes && !name.contains(QLatin1String("Speed"))))
                        text = FormatTimeValue(true, decimals, v);
                    else
                        text = QString::number(v, 'f', 3).replace(u'.', DecimalSeparator());
                } else {
                    text = index.data(Qt::DisplayRole).toString();
                }
                // The clip cuts long text at the cell's border; restoring the painter afterwards
                // keeps it from affecting the next cell.
                painter.save();
                painter.setClipRect(rect);
                const QRect inner = align == Qt::AlignHCenter ? rect : rect.adjusted(unit, 0, -unit, 0);
                painter.drawText(inner, align | Qt::AlignVCenter, text);
                painter.restore();
                x += w;
            }
            y += rowHeight;
            // Breaks when the next row would reach into the bottom margin, but only if there is
            // one, so no page is left with just a header. New pages begin at the top margin,
            // whatever `startY` was.
            if (y + rowHeight > pageHeight - bottom && r + 1 < rows) {
                newPage(painter);
                y = top;
                printHeader(Qt::yellow);
            }
        }
        return true;
    } catch (...) {
        ShowMessage(QStringLiteral("Error Printing!"), MessageKind::Error);
        return false;
    }
}

namespace {

// Shared by the two functions below, so that the height measured is the height drawn. The painter
// keeps these settings afterwards.
void setNoticeCanvas(QPainter& painter)
{
    painter.setBrush(Qt::white);
    painter.setPen(Qt::black);
    QFont f = painter.font();
    f.setPointSize(10);
    painter.setFont(f);
}

} // namespace

// Gives the height of a notice line without drawing it, so a caller can check the room left on the
// page first.
int NoticeLineHeight(QPainter& painter)
{
    setNoticeCanvas(painter);
    return painter.fontMetrics().height();
}

int PrintNoticeLine(QPainter& painter, int x, int y, const QString& text)
{
    // drawText expects the baseline, while `y` is the top of the line; the ascent makes up the
    // difference. The returned height is what the caller adds to `y` for the next line.
    setNoticeCanvas(painter);
    painter.drawText(x, y + painter.fontMetrics().ascent(), text);
    return painter.fontMetrics().height();
}

// Prints the grid much as it looks on screen, with cell colours taken from its delegates and all
// sizes multiplied by one scale. Returns the position below the last row, where a next table or
// notice can start.
int PrintStringGrid(QPainter& painter, const QTableView* grid, const QString& title, int startY, int fontSize,
                    bool formatTimes, int decimals, bool blankMinusOne)
{
    QPaintDevice* dev = painter.device();
    const int pageWidth = dev->width();
    const int pageHeight = dev->height();
    const TColor penColor = ContrastTextColor(clWhite, clBlack);
    QFont font = grid->font();
    if (fontSize > 0)
        font.setPointSize(fontSize);
    const QString digits = QStringLiteral("12345678901234567890123456789012345678901234567890123456789012345678901234567890");
    const QFontMetrics screen(grid->font());
    // Device pixels per screen pixel, measured by the same digits in both fonts. If they take 4800
    // pixels in print and 640 on screen, the scale is 7.5 and a column of 100 pixels is printed
    // 750 wide.
    double scale = double(QFontMetrics(font, dev).horizontalAdvance(digits)) / std::max(1, screen.horizontalAdvance(digits));

    const int cols = gridColCount(grid);
    const int rows = gridRowCount(grid);
    const int line = grid->showGrid() ? 1 : 0;
    int gridWidth = 0;
    for (int c = 0; c < cols; ++c)
        gridWidth += gridColWidth(grid, c) + line;
    const int left = marginPixels(painter, PrintMarginLeft);
    const int right = marginPixels(painter, PrintMarginRight);
    const int top = marginPixels(painter, PrintMarginTop);
    const int bottom = marginPixels(painter, PrintMarginBottom);
    const int room = pageWidth - (left + right);
    // Too wide for the space between the margins: with a grid of 1000 pixels, a scale of 7.5 and
    // room for 6000, a 10 point font becomes 6000 * 10 / 1000 / 7.5 = 8 points and the scale
    // becomes 6. The font has to be computed before the scale is replaced, as it uses the old one.
    if (gridWidth > 0 && gridWidth * scale > room) {
        const int size = font.pointSize() > 0 ? font.pointSize() : 9;
        font.setPointSize(std::max(1, roundHalfEven(double(room) * size / gridWidth / scale)));
        scale = double(room) / gridWidth;
    }
    painter.setFont(font);
    const int rowHeight = std::max(1, roundHalfEven(screen.height() * scale));
    const QColor fontColor = grid->palette().color(QPalette::Text);

    int y = startY != 0 ? startY : top;
    // A table that fits on a page of its own does not start at the foot of this one.
    const long long tableHeight = static_cast<long long>(rows) * rowHeight;
    // A table taller than a whole page starts right here, because a new page would not hold it
    // either; the row loop splits it.
    if (startY > 0 && y + tableHeight > pageHeight - bottom && tableHeight <= pageHeight - bottom - top) {
        newPage(painter);
        y = top;
    }

    QStringList titles;
    for (int c = 0; c < cols; ++c)
        titles << gridCell(grid, c, 0);

    auto printHeader = [&] {
        painter.setBrush(Qt::white);
        painter.setPen(qcolor(penColor));
        const QRect titleRect = painter.boundingRect(QRect(left, y, pageWidth, rowHeight), Qt::AlignLeft | Qt::AlignTop, title);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, title);
        y += titleRect.height();
        int x = left;
        for (int c = 0; c < cols; ++c) {
            const int cw = gridColWidth(grid, c);
            if (cw <= 0)
                continue;
            const int w = roundHalfEven(cw * scale);
            // The model wants a logical column, while `c` counts columns the way the gridCell
            // functions do.
            const QColor bg = headerBackground(grid, gridLogicalColumn(grid, c));
            const QRect r(x, y, w, rowHeight);
            painter.setBrush(bg);
            painter.setPen(QPen(qcolor(ContrastTextColor(tcolor(bg), clBlack)), 5));
            painter.drawRect(r);
            painter.setPen(ColorBrightness(tcolor(bg)) < 51 ? Qt::white : Qt::black);
            painter.drawText(r, Qt::AlignCenter, titles.at(c));
            x += w;
        }
        y += rowHeight;
    };
    printHeader();

    int largestX = left;
    // Starts at 1 because row 0 holds the titles, which printHeader has drawn.
    for (int r = 1; r < rows; ++r) {
        int x = left;
        // Counts printed columns, so the first visible one is treated as the leading column even
        // if columns before it are hidden.
        int j = 0;
        for (int c = 0; c < cols; ++c) {
            const int cw = gridColWidth(grid, c);
            if (cw <= 0)
                continue;
            const int w = roundHalfEven(cw * scale);
            const QRect rect(x, y, w, rowHeight);
            const QModelIndex index = gridIndex(grid, c, r);
            // The delegate is given the cell's screen size, not its printed size, so that it
            // paints as it does in the view.
            const QColor bg = cellBackground(grid, index, QSize(cw, grid->rowHeight(index.row())));
            painter.setBrush(bg);
            painter.setPen(QPen(qcolor(penColor), std::max(1, roundHalfEven(scale))));
            painter.drawRect(rect);
            painter.setPen(qcolor(ContrastTextColor(tcolor(bg), tcolor(fontColor))));
            QString text = gridCell(grid, c, r);
            int align = Qt::AlignRight;
            QRect inner = rect.adjusted(0, 0, -roundHalfEven(2 * scale), 0);
            // The leading column is centred and "Driver" is left-aligned, both without number
            // handling, so a plain number in the leading column is not turned into a time.
            // Elsewhere text that parses as a number may become a time or, for -1 with
            // `blankMinusOne`, an empty cell; other text is printed unchanged.
            if (j == 0) {
                align = Qt::AlignHCenter;
                inner = rect;
            } else if (titles.at(c) == QLatin1String("Driver")) {
                align = Qt::AlignLeft;
                inner = rect;
            } else {
                double v = 0;
                if (TryParseDouble(text, v)) {
                    if (formatTimes)
                        text = (blankMinusOne && v == -1) ? QString() : FormatTimeValue(true, decimals, v);
                    else if (blankMinusOne && v == -1)
                        text.clear();
                }
            }
            painter.save();
            painter.setClipRect(rect);
            painter.drawText(inner, align | Qt::AlignVCenter, text);
            painter.restore();
            x += w;
            largestX = std::max(largestX, x);
            ++j;
        }
        y += rowHeight;
        if (y + rowHeight > pageHeight - bottom && r + 1 < rows) {
            newPage(painter);
            y = top;
            printHeader();
        }
    }
    return y;
}

// A comma, a quote or either line-break character would otherwise be read as the end of a field or
// row.
bool CsvFieldNeedsQuotes(QStringView text)
{
    for (const QChar c : text) {
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    }
    return false;
}

// Adds the field to `out` in quotes and doubles the quotes inside it: 5"x becomes "5""x". The
// reserve covers the text and the outer quotes; doubled ones may still make the string grow.
void AppendQuotedCsvField(QString& out, QStringView text)
{
    out.reserve(out.size() + text.size() + 2);
    out += u'"';
    for (const QChar c : text) {
        if (c == u'"')
            out += u'"';
        out += c;
    }
    out += u'"';
}

QString CsvField(const QString& text)
{
    if (!CsvFieldNeedsQuotes(text))
        return text;
    QString quoted;
    AppendQuotedCsvField(quoted, text);
    return quoted;
}

// Writes the title row first and then the data as shown, leaving out hidden columns other than the
// first. The lines have no trailing comma.
bool SaveGridToCsv(const QTableView* grid, const QString& fileName, QString* error)
{
    const int cols = gridColCount(grid);
    const int rows = gridRowCount(grid);
    QString text;
    for (int r = 0; r < rows; ++r) {
        QStringList fields;
        // The first column is written even when hidden: it holds the row's key.
        fields << gridCell(grid, 0, r);
        for (int c = 1; c < cols; ++c) {
            if (gridColWidth(grid, c) > 0)
                fields << gridCell(grid, c, r);
        }
        text += csvLine(fields, false);
    }
    return writeText(fileName, text, error);
}

// Exports all columns of the model, whatever a view hides. A null table counts as success and no
// file is written.
bool ExportTableToCsv(const QAbstractItemModel* table, const QString& fileName, QString* error)
{
    if (!table)
        return true;
    const int cols = table->columnCount();
    QStringList names;
    for (int c = 0; c < cols; ++c) {
        // The field name is preferred as column title; the displayed header is used only when the
        // model gives none.
        const QVariant n = table->headerData(c, Qt::Horizontal, FieldNameRole);
        names << (n.isValid() ? n.toString() : table->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    }
    QString text = csvLine(names, true);
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < cols; ++c) {
            const QModelIndex index = table->index(r, c);
            QString value = index.data(Qt::DisplayRole).toString();
            if (names.at(c) == QLatin1String("TOD")) {
                // Seconds of the day as a time of day.
                bool ok = false;
                const double seconds = index.data(Qt::EditRole).toDouble(&ok);
                // The range check keeps the product well inside 64 bits; values outside it, or not
                // numeric, keep their display text. Whole days are dropped after rounding to
                // milliseconds: 90061.5 seconds become 3661500 ms, written as 01:01:01.500.
                if (ok && std::isfinite(seconds) && seconds >= 0 && seconds < 86400.0 * 366) {
                    const qint64 ms = static_cast<qint64>(std::llround(seconds * 1000.0)) % 86400000;
                    value = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)).toString(QStringLiteral("HH:mm:ss.zzz"));
                }
            }
            fields << value;
        }
        text += csvLine(fields, true);
    }
    return writeText(fileName, text, error);
}

// Finds the widest text of each column and sets the width to it plus `margin` and 5 pixels. With
// `reset` the search starts from the title or from 0, so columns can shrink; without it the
// present width is the least a visible column gets. `includeTitles` matters only with `reset`.
void AutoSizeDBGridColumns(DataGrid* grid, int margin, bool reset, bool includeTitles)
{
    const QFontMetrics fm(grid->font());
    const int cols = grid->model()->columnCount();
    QList<int> widths(cols, 0);
    for (int c = 0; c < cols; ++c) {
        const int shown = grid->isColumnHidden(c) ? 0 : grid->columnWidth(c);
        if (reset) {
            widths[c] = includeTitles ? fm.horizontalAdvance(grid->displayLabel(c)) : 0;
        } else if (shown > 0) {
            // Takes off the padding that is added back at the end, so repeated calls do not widen
            // the column: 100 with a margin of 10 gives 85, and 85 + 10 + 5 is 100 again.
            widths[c] = std::max(shown - margin - 5, fm.horizontalAdvance(grid->displayLabel(c)));
        }
    }
    const int rows = grid->model()->rowCount();
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            const bool hidden = grid->isColumnHidden(c) || grid->columnWidth(c) <= 0;
            // The cells of hidden columns are not measured. Without `reset` they stay hidden; with
            // it they keep the starting width, so a title counted there brings the column back
            // into view.
            if (hidden) {
                if (!reset)
                    widths[c] = 0;
                continue;
            }
            widths[c] = std::max(widths[c], fm.horizontalAdvance(grid->model()->index(r, c).data().toString()));
        }
    }
    for (int c = 0; c < cols; ++c) {
        // Nothing to show in this column, so it is hidden rather than given a width of padding
        // alone.
        if (widths[c] < 1) {
            grid->setColumnHidden(c, true);
        } else {
            grid->setColumnHidden(c, false);
            grid->setColumnWidth(c, margin + widths[c] + 5);
        }
    }
}

// The same for a plain table view, without the extra 5 pixels: a widest text of 52 with a margin
// of 8 gives 60. Columns without width are skipped and stay as they are.
void AutoSizeGridColumns(QTableView* grid, int margin, bool reset, bool includeTitleRow)
{
    const QFontMetrics fm(grid->font());
    const int cols = gridColCount(grid);
    const int rows = gridRowCount(grid);
    for (int c = 0; c < cols; ++c) {
        const int width = gridColWidth(grid, c);
        if (width <= 0)
            continue;
        // Without `reset` the present text width is the lower limit, so columns only grow.
        int best = reset ? 0 : width - margin;
        for (int r = includeTitleRow ? 0 : 1; r < rows; ++r)
            best = std::max(best, fm.horizontalAdvance(gridCell(grid, c, r)));
        // With no text found the width becomes 0 instead of the bare margin.
        setGridColWidth(grid, c, best <= 0 ? 0 : margin + best);
    }
}

} // namespace lv
