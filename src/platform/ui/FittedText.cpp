#include "platform/ui/FittedText.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

namespace lv {

QString fittedText(const QFontMetrics& fm, const QString& text, int width)
{
    if (text.isEmpty() || fm.horizontalAdvance(text) <= width)
        return text;
    const QString cut = fm.elidedText(text, Qt::ElideRight, std::max(width, 0));
    // Not even one character with the ellipsis: the ellipsis alone still says something is cut.
    if (cut.isEmpty() || !cut.endsWith(QChar(0x2026)))
        return QString(QChar(0x2026));
    return cut;
}

void drawFittedText(QPainter* p, const QRect& r, int flags, const QString& text)
{
    const QString shown = fittedText(p->fontMetrics(), text, r.width());
    // A cut text starts at the left edge, so the ellipsis sits where the cut is.
    if (shown != text)
        flags = (flags & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    p->drawText(r, flags, shown);
}

bool cellTextShown(const QRect& cell)
{
    return cell.right() > 0 && cell.bottom() > 0;
}

} // namespace lv
