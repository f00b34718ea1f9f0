#pragma once
// The clock's font searches: the first pixel size, counting up from 8, at which
// the font's height or a text's width (plus a margin) reaches a limit. Every
// measurement at a new pixel size loads the font at that size, so the search
// the tick uses takes a handful of them: it scales one measurement at a
// reference size to a first guess and closes in from there. The plain search
// counts up one size at a time; a randomized test keeps the two in step.

#include <QFont>
#include <QString>

namespace fontfit {

constexpr int kFitFirstSize = 8;
constexpr int kFitLimit = 4000; // a font that stops growing ends the search

struct TFontFit {
    QFont Font;      // its pixel size is ignored
    QString Text;    // the text whose width is measured; null: the font's height is
    int Margin = 0;  // added to the text's width
    int Limit = 0;   // the height or width the measure must stay below
};

// The first size from kFitFirstSize up at which the measure is not below the
// limit; kFitLimit when no size below it reaches the limit.
int FirstMisfitPlain(const TFontFit& fit);
int FirstMisfit(const TFontFit& fit);

// How many sizes the searches of this thread have measured (for tests and benchmarks).
long long& FontFitMeasurements();

} // namespace fontfit
