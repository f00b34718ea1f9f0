#include "clocks/FontFit.h"

#include <QFontMetrics>

#include <algorithm>

namespace fontfit {

namespace {

constexpr int kReferenceSize = 100;

// The height of the font, or the width of the text, at this pixel size (margin left out).
int measure(const TFontFit& fit, QFont& font, int size)
{
    ++FontFitMeasurements();
    font.setPixelSize(size);
    const QFontMetrics m(font);
    return fit.Text.isNull() ? m.height() : m.horizontalAdvance(fit.Text);
}

} // namespace

long long& FontFitMeasurements()
{
    thread_local long long n = 0;
    return n;
}

int FirstMisfitPlain(const TFontFit& fit)
{
    QFont font = fit.Font;
    int size = kFitFirstSize;
    while (size < kFitLimit && measure(fit, font, size) + fit.Margin < fit.Limit)
        ++size;
    return size;
}

int FirstMisfit(const TFontFit& fit)
{
    QFont font = fit.Font;
    const auto misfits = [&](int size) { return measure(fit, font, size) + fit.Margin >= fit.Limit; };
    // Heights and widths grow in proportion to the size, give or take the
    // rounding of each glyph: a measurement at one size guesses the answer.
    const int reference = measure(fit, font, kReferenceSize);
    int guess = kFitFirstSize;
    if (reference > 0)
        guess = int(std::clamp<long long>((long long)(fit.Limit - fit.Margin) * kReferenceSize / reference,
                                          kFitFirstSize, kFitLimit - 1));
    // A size that fits (or one below the first) and one that does not (or the
    // limit), found by steps that double away from the guess...
    int fits = kFitFirstSize - 1;
    int misfit = kFitLimit;
    if (misfits(guess)) {
        misfit = guess;
        for (int step = 1;; step *= 2) {
            const int below = std::max(misfit - step, kFitFirstSize - 1);
            if (below < kFitFirstSize || !misfits(below)) {
                fits = below;
                break;
            }
            misfit = below;
        }
    } else {
        fits = guess;
        for (int step = 1;; step *= 2) {
            const int above = std::min(fits + step, kFitLimit);
            if (above >= kFitLimit || misfits(above)) {
                misfit = above;
                break;
            }
            fits = above;
        }
    }
    // ...then halved down to neighbours.
    while (misfit - fits > 1) {
        const int mid = fits + (misfit - fits) / 2;
        if (misfits(mid))
            misfit = mid;
        else
            fits = mid;
    }
    return misfit;
}

} // namespace fontfit
