#pragma once
// The report grids' columns are at least as wide as their titles, so a narrow
// figure column (an integer, a short time) still shows its whole title.

#include <QFontMetrics>
#include <QHeaderView>
#include <QString>

#include <algorithm>

// `width`, or the title's width with the header's margins when that is wider.
inline int TitleFittedWidth(const QHeaderView* header, const QString& title, int width)
{
    const QFontMetrics metrics(header->font());
    return std::max(width, metrics.horizontalAdvance(title) + 16);
}
