/*
 * Holds one image and paints it from the widget's top-left corner, filling the strips it leaves
 * free with the window colour. Replacing the image or copying pixels into it asks for a repaint;
 * fitting it to the widget's size does not. A resize is only reported by a signal, so the listener
 * has to refit the bitmap.
 */
#include "platform/ui/ImageView.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

namespace lv {

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole widget itself, so Qt need not clear it first. An area left out
    // there would keep stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void ImageView::setBitmap(const QImage& image)
{
    m_bitmap = image;
    update();
}

void ImageView::copyFrom(const QImage& image)
{
    // One memcpy moves the whole block, so size, format and bytes per line must all agree.
    if (m_bitmap.size() == image.size() && m_bitmap.format() == image.format() && !image.isNull()
        && m_bitmap.bytesPerLine() == image.bytesPerLine())
        std::memcpy(m_bitmap.bits(), image.constBits(), size_t(image.sizeInBytes()));
    else
        m_bitmap = image.copy();
    update();
}

void ImageView::sizeBitmapToWidget()
{
    if (m_bitmap.size() == size())
        return;
    // At least 1x1, because a painter cannot open on an empty image.
    QImage next(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    next.fill(Qt::black);
    if (!m_bitmap.isNull()) {
        QPainter p(&next);
        p.drawImage(0, 0, m_bitmap);
    }
    m_bitmap = next;
}

void ImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_bitmap.isNull()) {
        p.fillRect(rect(), palette().window());
        return;
    }
    p.drawImage(0, 0, m_bitmap);
    // Whatever the bitmap does not cover keeps the widget's ground.
    if (m_bitmap.width() < width())
        p.fillRect(QRect(m_bitmap.width(), 0, width() - m_bitmap.width(), height()), palette().window());
    // The right strip already has the full height, so this one is only as wide as the bitmap:
    // 100x50 in a 120x80 widget leaves 20x80 at the right and 100x30 below.
    if (m_bitmap.height() < height())
        p.fillRect(QRect(0, m_bitmap.height(), m_bitmap.width(), height() - m_bitmap.height()), palette().window());
}

void ImageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Q_EMIT resized();
}

void ImageView::mousePressEvent(QMouseEvent* event)
{
    Q_EMIT mousePressed(event);
}

void ImageView::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT mouseMoved(event);
}

void ImageView::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT mouseReleased(event);
}

void ImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT doubleClicked(event);
}

} // namespace lv
