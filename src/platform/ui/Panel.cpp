/*
 * Draws a caption over a frame: the setters store a new value and ask for a repaint only when it
 * differs, and painting draws the frame first so that the text lies on top.
 */
#include "platform/ui/Panel.h"

#include <QPainter>

namespace lv {

Panel::Panel(QWidget* parent)
    : QFrame(parent)
{
}

void Panel::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    update();
}

void Panel::setAlignment(Qt::Alignment alignment)
{
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    update();
}

void Panel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    // Adding AlignVCenter keeps the caption in the middle when just a horizontal alignment such as
    // AlignLeft was set.
    p.drawText(contentsRect(), int(m_alignment | Qt::AlignVCenter), m_caption);
}

} // namespace lv
