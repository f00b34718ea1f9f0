#pragma once

// Fixed-point number text as the program writes it into its logs and lap
// texts: rounded to a number of significant digits, then written with a fixed
// number of decimals and the locale's decimal separator. A value with more
// integer digits than the precision allows comes out in exponent form.

#include "util/NumberText.h"

#include <QString>

#include <algorithm>
#include <cmath>

inline QString FixedPointText(double value, int precision, int decimals)
{
    if (!std::isfinite(value))
        value = 0;
    precision = std::clamp(precision, 1, 18);
    decimals = std::clamp(decimals, 0, 18);
    QString text;
    if (std::fabs(value) >= std::pow(10.0, precision)) {
        text = QString::number(value, 'E', precision - 1);
    } else {
        // Rounding to the significant digits first keeps 1234.56 at precision 4
        // as "1235.0", not "1234.6".
        const double rounded = value == 0 ? 0.0 : QString::number(value, 'g', precision).toDouble();
        text = QString::number(rounded, 'f', decimals);
        // A value that rounds to zero carries no sign.
        if (text.startsWith(QLatin1Char('-')) && text.count(QLatin1Char('0')) == text.size() - 1 - (decimals > 0 ? 1 : 0))
            text.remove(0, 1);
    }
    const QChar separator = DecimalSeparator();
    if (separator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), separator);
    return text;
}
