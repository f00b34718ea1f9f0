#pragma once
// How a time-card cell looks and reads, without widgets: its background, text
// colour, placement and text from its field, the field's kind, its value, the
// row's car and the card's options; the column widths of "Reset Columns"; and
// the sort keys of a click on a title. The card's delegate paints what these
// return; tests call them directly.

#include "util/CellStyle.h"
#include "model/Records.h"
#include "platform/ui/DataGrid.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

struct TTimeCardPaintOptions {
    TColor WindowColor = clWhite;
    bool TeamColors = false;   // the card shows at least two cars
    bool CarColorRows = false; // "Car Color Row"
    bool ShowAsSpeed = false;  // "Show as Speed"
    bool MPG = false;          // "MPG"
    bool ShowMinutes = false;
    bool Metric = false;
    double TrackLength = 0;    // miles
    int Decimals = 3;          // the session's display decimals
};

// One cell of record `record` (0 the first). lap is the record's "Lap" value
// (null when none); competitor the record's car (null when none). A field of
// a kind the card does not draw is not Drawn.
TCellStyle TimeCardCellStyle(const QString& field, lv::FieldKind kind, const QVariant& value, const QVariant& lap,
                                const TCompetitorInfo* competitor, int record, const TTimeCardPaintOptions& options);

// The text of a float field by the number rules.
QString TimeCardFloatText(const QString& field, double value, const TTimeCardPaintOptions& options);

// The section kinds of the card's menu.
struct TTimeCardSectionMarks {
    bool Track = false, Trap = false, Pit = false, Logical = false, Intermediate = false, Custom = false;
    bool Weather = false, Engine = false, Team = false;
    bool HasPushToPass = false, HasTireCompounds = false;
};

// "Reset Columns": the width of a column by its title and field (0: hidden).
// measure gives a text's width in the grid's font.
int TimeCardColumnWidth(const QString& title, const QString& field, const TTimeCardSectionMarks& marks,
                        const std::function<int(const QString&)>& measure);
// The first showing's width of a column, or −1 to keep its default.
int TimeCardFirstShowWidth(const QString& title, const std::function<int(const QString&)>& measure);

// A click on a title: the new (sort, previous) keys. A key is a field name,
// or a field name and " DESC".
void TimeCardSelectIndex(const QString& field, QString& sortField, QString& previousSortField);
// ORDER BY terms for the keys, each checked against the shown fields and
// quoted; empty when none applies.
QString TimeCardOrderBy(const QStringList& keys, const QStringList& fields);
