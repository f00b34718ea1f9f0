#pragma once
// The map's printed page: the track fitted between the margins, a title that
// names what the map's colours compare (best lap, best splits or best rolling
// lap, of the team car against another car or of two chosen cars), the
// session line, a header and a footer. The texts and the page positions are
// plain functions over the display set; the window's "Print" command puts
// them on a printer.

#include "model/Records.h"

#include <QString>

#include <cstdint>
#include <functional>

class QObject;
class QPainter;
class QPrinter;
class QWidget;
class TfrmCarTracker;

// The comparison a map shows, as its menu holds it.
struct TComparisonChoice {
    bool VsBestLap = false;
    bool VsBestSplits = false;
    bool VsBestRollingLap = false;
    bool Compare2Cars = false;
    bool VsP1 = false;
    QString RegNr1;
    QString RegNr2;
};

// The choice of a map window's items ("Vs. Best Lap", …, "Compare 2 cars",
// "vs P1") and its two compare cars; an item the window lacks counts as unchecked.
TComparisonChoice MapComparisonChoice(const TfrmCarTracker& map);

// A lap time of the title: seconds, fixed-point with 6 significant digits and
// the session's time decimals.
QString ComparisonLapTime(int64_t ticks);

// The title by the first rule that applies; empty when none does (Default,
// Telemetry, Compare 2 Laps, or no car to compare with).
QString ComparisonTitle(const TComparisonChoice& choice);
// "Event-Track [Code] Printed at: TOD SessionTime:" and the session time.
QString ComparisonSessionLine();
// "Car #" + number + " - " + last + " " + first + " (" + event + " " + code + ")".
QString PrintDocumentTitle(const QString& carNumber, const TCompetitorInfo& car);

// The display index of a compare car, found without adding one; -1 when the
// session does not have it.
int32_t CompareCarIndex(const QString& carNumber);

// A margin in printer pixels: Round(pixels per inch × inches).
int PrintMarginPixels(int pixelsPerInch, double inches);

// The header and footer text: the application title and our fixed text.
QString MapPrintHeader();

// The print dialog of "Print": false when cancelled; the printer is set up for
// the job. Tests answer it; empty shows the real dialog.
extern std::function<bool(QPrinter& printer)> MapPrintDialog;

// Opens the printer's document, lets `drawPage` draw it and closes the
// document on every path; an exception from `drawPage` goes on to the caller
// after the document was closed. False when the document could not be opened.
bool PrintMapDocument(QPrinter& printer, const std::function<void(QPainter&)>& drawPage);

// The whole page on a document the painter has open: the header at the
// margins (10 points), the map with its title and session lines (8 points),
// the header again at the page's foot and the document title above it.
void DrawMapPrintPage(TfrmCarTracker& map, QPainter& page, const QString& documentTitle);

// Puts the map's "Print" item in its menu (before "Copy to Clipboard"), and the
// compare options the page reads, when the window has none of that name yet.
void AddMapPrintItems(TfrmCarTracker& map);
