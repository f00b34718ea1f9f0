#pragma once

#include <QImage>
#include <QWidget>

namespace lv {

// A widget that shows a 32-bit bitmap at its top-left corner, unscaled (the
// drawing surface of the track maps). Whoever draws keeps the bitmap's size
// in step with the widget's; mouse and size events are handed on as signals.
class ImageView : public QWidget
{
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr);

    QImage& bitmap() { return m_bitmap; }
    const QImage& bitmap() const { return m_bitmap; }
    // Replaces the bitmap and repaints.
    void setBitmap(const QImage& image);
    // Copies the image into the bitmap it has (no allocation when the sizes
    // match, and the source stays unshared) and repaints.
    void copyFrom(const QImage& image);
    // Sizes the bitmap to the widget (ARGB32 premultiplied), its content kept where it fits.
    void sizeBitmapToWidget();

Q_SIGNALS:
    void resized();
    void mousePressed(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void doubleClicked(QMouseEvent* event);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QImage m_bitmap;
};

} // namespace lv
