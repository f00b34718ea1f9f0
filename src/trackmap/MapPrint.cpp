/*
 * Builds the texts of a printed map page from the display set and puts the page on a printer.
 * PrintMapPage chooses the document title and hands PrintMapDocument a callback; that runs
 * DrawMapPrintPage, which writes the header, has DrawComparisonPage fit and draw the map with its
 * two text lines, and ends with the footer. What is compared comes from the window's checkable
 * items, found by object name, so the two-car titles need the hidden items that AddMapPrintItems
 * creates. Printing borrows the window's own View, so the print values in it must go back to zero
 * and the window be refitted afterwards.
 */
#include "trackmap/MapPrint.h"

#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageView.h"
#include "trackmap/CarTracker.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"
#include "util/ui/GridExport.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QMenu>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <exception>

std::function<bool(QPrinter& printer)> MapPrintDialog;

namespace {

// Our own words after the application title in the header and footer.
const QString kMapPrintNotice = QStringLiteral("Track Map");

bool itemChecked(const TfrmCarTracker& map, const char* name)
{
    // The lookup goes by object name, so renaming an item silently turns its option off.
    const QAction* item = map.findChild<QAction*>(QString::fromLatin1(name));
    return item && item->isChecked();
}

// Null for an index outside the display set, so the -1 of CompareCarIndex can be passed straight
// in. The pointer leads into the array itself and must not be kept once the array may have
// changed.
const TCompetitorInfo* displayCar(int32_t index)
{
    const ArrayOfCompetitors& cars = std::as_const(DisplayCompetitors);
    return cars.isValidIndex(index) ? &cars[index] : nullptr;
}

// The car of an order entry, when the entry names one of the display set.
const TCompetitorInfo* entryCar(const TArrayOfScoreboard& order, int32_t entry)
{
    return order.isValidIndex(entry) ? displayCar(order[entry].CompetitorIndex) : nullptr;
}

QString lapTime(const TLapTimes& lap)
{
    return ComparisonLapTime(lap.LapTime);
}

// Writes `text` with its top-left corner at `at` in the painter's font.
int writeText(QPainter& p, QPoint at, const QString& text)
{
    // Measured for the painter's device, not the screen: 10 points are about 13 pixels at 96 dpi
    // but about 167 at 1200 dpi, and the lines would overlap on paper.
    const QFontMetrics fm(p.font(), p.device());
    // drawText takes the baseline, so the ascent is added to make `at` the top-left corner.
    p.drawText(QPoint(at.x(), at.y() + fm.ascent()), text);
    // The line height goes back to the caller, who adds it to its top to place the next line.
    return fm.height();
}

void setFontSize(QPainter& p, int points)
{
    QFont font = p.font();
    font.setPointSize(points);
    p.setFont(font);
}

// Black text on white, as the page's texts are written.
void blackOnWhite(QPainter& p)
{
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    p.setBackground(Qt::white);
    // Opaque mode fills the ground behind the letters, which keeps text readable where it lies
    // over the map.
    p.setBackgroundMode(Qt::OpaqueMode);
}

} // namespace

TComparisonChoice MapComparisonChoice(const TfrmCarTracker& map)
{
    TComparisonChoice c;
    c.VsBestLap = itemChecked(map, "mnuDisplayTypeVsBestLap");
    c.VsBestSplits = itemChecked(map, "mnuDisplayTypeVsBestSplits");
    c.VsBestRollingLap = itemChecked(map, "mnuDisplayTypeVsBestRollingLap");
    c.Compare2Cars = itemChecked(map, "mnuCompare2Cars");
    c.VsP1 = itemChecked(map, "mnuVsP1");
    c.RegNr1 = map.RegNr1;
    c.RegNr2 = map.RegNr2;
    return c;
}

QString ComparisonLapTime(int64_t ticks)
{
    const TSessionInfo& s = DisplaySessionInfo;
    char16_t text[64];
    // The resolution is held at 1 or more, so a session with zero there cannot pass a zero divisor
    // on to the formatting.
    const int n = FormatFixedTicks(text, ticks, std::max(s.TimeResolution, 1), 6, SessionTimeDecimals(s));
    return QString(reinterpret_cast<const QChar*>(text), n);
}

int32_t CompareCarIndex(const QString& carNumber)
{
    // A blank number stands for no car and is answered before the lookup.
    if (carNumber.trimmed().isEmpty())
        return -1;
    // Looked up without adding: printing must not append a car the session does not have.
    const int32_t index = FindOrAddCompetitor(carNumber, -1, false);
    // The index is checked against the display set, because the callers use it on
    // DisplayCompetitors.
    return DisplayCompetitors.isValidIndex(index) ? index : -1;
}

QString ComparisonTitle(const TComparisonChoice& choice)
{
    // The rules are tried in the order best lap, best splits, best rolling lap, and the first that
    // applies returns. Best lap is passed over when the order holds no place, so a later rule can
    // still give the title.
    const TCompetitorInfo& own = OwnCar;
    const TArrayOfScoreboard& order = std::as_const(DisplayOrder);
    // `lap` is a pointer to member that picks which of a car's lap times both halves show, so one
    // text serves the three kinds. If either car is not in the display set the title stays empty
    // rather than naming one car alone.
    const auto twoCars = [&](const char* kind, TLapTimes TCompetitorInfo::*lap) -> QString {
        const TCompetitorInfo* c1 = displayCar(CompareCarIndex(choice.RegNr1));
        const TCompetitorInfo* c2 = displayCar(CompareCarIndex(choice.RegNr2));
        if (!c1 || !c2)
            return {};
        return QString::fromLatin1(kind) + QStringLiteral(" Comparison: Car #") + c1->CarNumber + QStringLiteral(" (")
            + lapTime(c1->*lap) + QStringLiteral(") Vs. Car #") + c2->CarNumber + QStringLiteral(" (") + lapTime(c2->*lap)
            + QLatin1Char(')');
    };

    // Places sit at their own number in the order, P1 at entry 1, so a length of 1 holds no car
    // yet.
    if (choice.VsBestLap && order.length() > 1) {
        if (choice.Compare2Cars)
            return twoCars("Best Lap", &TCompetitorInfo::BestLap);
        // In a race the overall leader; otherwise P1, or P2 when the team car is P1.
        const TArrayOfScoreboard& overall = std::as_const(Scoreboards)[1];
        const TCompetitorInfo* other = nullptr;
        if (overall.length() >= 2 && DisplaySessionInfo.RunType == QLatin1String("R"))
            other = entryCar(overall, 1);
        else if (own.Rank == 1 && order.length() > 2)
            other = entryCar(order, 2);
        else
            other = entryCar(order, 1);
        if (!other)
            return {};
        return QStringLiteral("Best Lap Comparison: Car #") + own.CarNumber + QStringLiteral(" (") + lapTime(own.BestLap)
            + QStringLiteral(") Vs. Car #") + other->CarNumber + QStringLiteral(" (") + lapTime(other->BestLap)
            + QLatin1Char(')');
    }
    if (choice.VsBestSplits) {
        if (choice.Compare2Cars)
            return twoCars("Best Splits", &TCompetitorInfo::OptimalLap);
        // VsP1 counts only for best splits, and only when two cars are not being compared.
        if (choice.VsP1) {
            const ArrayOfLeaders& leaders = std::as_const(ClassLeaders);
            const TCompetitorInfo* p1 =
                leaders.isValidIndex(own.ClassNr) ? displayCar(leaders[own.ClassNr].LeaderIndex) : nullptr;
            if (p1) {
                return QStringLiteral("Best Splits: Car #") + own.CarNumber + QStringLiteral(" (") + lapTime(own.OptimalLap)
                    + QStringLiteral(") vs. P1 - #") + p1->CarNumber + QStringLiteral(" (") + lapTime(p1->OptimalLap)
                    + QLatin1Char(')');
            }
            // Without a class leader there is no P1 to name: the session's optimal lap stands in.
        }
        return QStringLiteral("Best Splits Comparison: Car #") + own.CarNumber + QStringLiteral(" (") + lapTime(own.OptimalLap)
            + QStringLiteral(") Vs. Optimal Lap (") + lapTime(std::as_const(OptimalLap)) + QLatin1Char(')');
    }
    if (choice.VsBestRollingLap) {
        if (choice.Compare2Cars)
            return twoCars("Best Rolling Lap", &TCompetitorInfo::BestRollingLap);
        const TCompetitorInfo* p1 = order.length() > 2 ? entryCar(order, 1) : nullptr;
        // With fewer than two places, or an entry that names no display car, the first car of the
        // display set stands in. Only an empty set leaves the title empty.
        if (!p1)
            p1 = displayCar(0);
        if (!p1)
            return {};
        return QStringLiteral("Best Rolling Lap: Car #") + own.CarNumber + QStringLiteral(" (") + lapTime(own.BestRollingLap)
            + QStringLiteral(") vs. P1 - Car #") + p1->CarNumber + QStringLiteral(" (") + lapTime(p1->BestRollingLap)
            + QLatin1Char(')');
    }
    return {};
}

QString ComparisonSessionLine()
{
    const TSessionInfo& s = DisplaySessionInfo;
    return s.EventName + QLatin1Char('-') + s.TrackName + QStringLiteral(" [") + s.SessionCode + QStringLiteral("] Printed at: ")
        + s.TODText + QStringLiteral(" SessionTime:") + FormatTimeValue(true, 3, s.ElapsedSeconds);
}

QString PrintDocumentTitle(const QString& carNumber, const TCompetitorInfo& car)
{
    const TSessionInfo& s = DisplaySessionInfo;
    return QStringLiteral("Car #") + carNumber + QStringLiteral(" - ") + car.LastName + QLatin1Char(' ') + car.FirstName
        + QStringLiteral(" (") + s.EventName + QLatin1Char(' ') + s.SessionCode + QLatin1Char(')');
}

int PrintMarginPixels(int pixelsPerInch, double inches)
{
    // An exact half goes to the even neighbour: 150 pixels per inch at 0.75 inch make 112.5 and
    // give 112, at 0.25 inch they make 37.5 and give 38.
    return FloatToInt32(RoundHalfEven(pixelsPerInch * inches));
}

QString MapPrintHeader()
{
    return QApplication::applicationDisplayName() + QStringLiteral(" - ") + kMapPrintNotice;
}

bool PrintMapDocument(QPrinter& printer, const std::function<void(QPainter&)>& drawPage)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    // Ends the document also when drawing the page throws: the partly drawn page is printed.
    struct Close {
        QPainter& Painter;
        ~Close()
        {
            if (Painter.isActive())
                Painter.end();
        }
    } close{painter};
    // `close` is declared after the painter and is therefore destroyed before it, while there is
    // still a painter to end.
    drawPage(painter);
    return true;
}

// ---- the window's commands --------------------------------------------------------------

void TfrmCarTracker::DrawComparisonPage(QPainter& canvas, int left, int top, int width, int height)
{
    const QPaintDevice* page = canvas.device();
    const int ppi = page->logicalDpiX();
    // Zero means "not given" for all four numbers: the margins stand in for top and left, the rest
    // of the page for width and height. A caller cannot ask for position 0 itself.
    if (top == 0)
        top = PrintMarginPixels(ppi, lv::PrintMarginTop);
    if (left == 0)
        left = PrintMarginPixels(ppi, lv::PrintMarginLeft);
    if (width == 0)
        width = page->width() - left;
    if (height == 0)
        height = page->height() - top;
    // Measured in the font the caller left set, before the 8 point font below. From
    // DrawMapPrintPage that is 10 points, so the room kept is a little more than the two lines
    // need.
    const int th = QFontMetrics(canvas.font(), canvas.device()).height();
    // A print top above 0 selects the printer fit; the window gets its own fit back on every path.
    View.PrintTop = top + 2 * th;
    View.PrintTextHeight = th;
    struct Refit {
        TfrmCarTracker& Map;
        ~Refit()
        {
            Map.View.PrintTop = 0;
            Map.View.PrintTextHeight = 0;
            Map.FormResize();
        }
    } refit{*this};
    FitTrackToView(width, height - 2 * th);
    DrawMapToCanvas(canvas, left, top + th, width, height - 2 * th);
    blackOnWhite(canvas);
    setFontSize(canvas, 8);
    // The map is drawn from one line below `top`, and the second text line reaches into that area,
    // so the texts go on last. An empty title still returns its line height, which keeps the
    // session line in its place.
    top += writeText(canvas, QPoint(left, top), ComparisonTitle(MapComparisonChoice(*this)));
    writeText(canvas, QPoint(left, top), ComparisonSessionLine());
}

void DrawMapPrintPage(TfrmCarTracker& map, QPainter& p, const QString& documentTitle)
{
    const int ppi = p.device()->logicalDpiX();
    const QString header = MapPrintHeader();
    blackOnWhite(p);
    setFontSize(p, 10);
    const int left = PrintMarginPixels(ppi, lv::PrintMarginLeft);
    int top = PrintMarginPixels(ppi, lv::PrintMarginTop);
    top += writeText(p, QPoint(left, top), header);
    map.DrawComparisonPage(p, left, top, 0, 0);
    // The footer: the header at the page's foot and the document title above it.
    blackOnWhite(p);
    // DrawComparisonPage left the painter at 8 points, so the footer is measured and written in
    // that size, not in the header's 10.
    const int h = QFontMetrics(p.font(), p.device()).height();
    const int pageHeight = p.device()->height();
    // The lines are counted up from the page's lower edge: with a height of 6600 and lines of 140
    // the header starts at 6460 and the title at 6320.
    writeText(p, QPoint(left, pageHeight - h), header);
    writeText(p, QPoint(left, pageHeight - 2 * h), documentTitle);
}

void TfrmCarTracker::PrintMapPage(QObject* sender)
{
    QPrinter printer(QPrinter::HighResolution);
    // Only the menu item's own name brings up the dialog; another sender, or none, prints at once
    // with the printer's defaults.
    if (sender && sender->objectName() == QLatin1String("mnuPrint")) {
        // The primary map may draw in the main window while its own window stays hidden.
        QWidget* owner = MapImage ? MapImage->window() : this;
        const bool accepted = MapPrintDialog ? MapPrintDialog(printer) : QPrintDialog(&printer, owner).exec() == QDialog::Accepted;
        if (!accepted)
            return;
    }
    const TComparisonChoice choice = MapComparisonChoice(*this);
    QString title;
    if (choice.Compare2Cars) {
        const int32_t c1 = CompareCarIndex(RegNr1);
        const int32_t c2 = CompareCarIndex(RegNr2);
        // Both cars are checked before returning, so two wrong numbers are reported in one go.
        if (c1 < 0)
            lv::ShowMessage(QStringLiteral("Car #1:") + RegNr1 + QStringLiteral(" not valid for comparison"));
        if (c2 < 0)
            lv::ShowMessage(QStringLiteral("Car #2:") + RegNr2 + QStringLiteral(" not valid for comparison"));
        if (c1 < 0 || c2 < 0) {
            // The comparison is switched off, so the next print goes back to the team car instead
            // of failing again.
            if (QAction* compare = findChild<QAction*>(QStringLiteral("mnuCompare2Cars")))
                compare->setChecked(false);
            return;
        }
        title = PrintDocumentTitle(RegNr1, std::as_const(DisplayCompetitors)[c1]);
    } else {
        title = PrintDocumentTitle(OwnCar.CarNumber, OwnCar);
    }
    // The name has to be set before PrintMapDocument opens the document, since the job starts
    // there.
    printer.setDocName(title);

    const auto drawPage = [&](QPainter& p) { DrawMapPrintPage(*this, p, title); };
    // Nothing may be thrown past this point: the command runs from a Qt signal, and Qt does not
    // support exceptions passing through its event loop.
    try {
        if (!PrintMapDocument(printer, drawPage))
            lv::ShowMessage(QStringLiteral("Printer error: the print job could not be started."), lv::MessageKind::Error, this);
    } catch (const std::exception& e) {
        lv::ShowMessage(QString::fromLocal8Bit(e.what()), lv::MessageKind::Error, this);
    } catch (...) {
        lv::ShowMessage(QStringLiteral("Printer error: the page could not be drawn."), lv::MessageKind::Error, this);
    }
    // Reached as well when the job did not start or drawing threw, so the window gets its own fit
    // back in those cases too.
    View.PrintTop = 0;
    View.PrintTextHeight = 0;
    FormResize();
}

void AddMapPrintItems(TfrmCarTracker& map)
{
    QMenu* menu = map.ppmMenu;
    // Items are tested by name before they are made, so a second call adds nothing.
    const auto missing = [&](const char* name) { return !map.findChild<QAction*>(QString::fromLatin1(name)); };
    if (missing("mnuPrint")) {
        auto* print = new QAction(QStringLiteral("Print"), &map);
        print->setObjectName(QStringLiteral("mnuPrint"));
        // The action passes itself as sender, which is what makes PrintMapPage show the dialog.
        // With the map as context the connection ends with the window.
        QObject::connect(print, &QAction::triggered, &map, [&map, print] { map.PrintMapPage(print); });
        // Without a "Copy to Clipboard" item the position is null, and Qt then appends the action.
        if (menu)
            menu->insertAction(map.findChild<QAction*>(QStringLiteral("mnuCopytoClipboard")), print);
    }
    // The compare options the page reads; the comparison commands set them.
    const auto option = [&](const char* name, const char* caption) {
        if (!missing(name))
            return;
        auto* item = new QAction(QString::fromLatin1(caption), &map);
        item->setObjectName(QString::fromLatin1(name));
        item->setCheckable(true);
        // Hidden, because these items hold a state for MapComparisonChoice rather than offer a
        // command.
        item->setVisible(false);
        if (menu)
            menu->addAction(item);
    };
    option("mnuCompare2Cars", "Compare 2 cars");
    option("mnuVsP1", "vs P1");
}
