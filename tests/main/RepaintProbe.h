#pragma once
// What a widget shows after a change when only the parts it repaints are new:
// the picture before the change with the repainted region taken from a full
// paint afterwards. A view that forgets to repaint a cell shows its old look.

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QWidget>

class RepaintProbe : public QObject {
public:
    explicit RepaintProbe(QWidget* widget) : m_widget(widget)
    {
        settle();
        m_before = widget->grab().toImage();
        widget->installEventFilter(this);
        m_recording = true;
    }
    ~RepaintProbe() override { m_widget->removeEventFilter(this); }

    // The picture on the screen now, and the picture a full paint gives.
    QImage shown()
    {
        settle();
        m_recording = false;
        m_full = m_widget->grab().toImage();
        QImage out = m_before;
        QPainter p(&out);
        for (const QRect& r : m_region)
            p.drawImage(r, m_full, r);
        return out;
    }
    const QImage& full() const { return m_full; }
    const QImage& before() const { return m_before; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (m_recording && watched == m_widget && event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    // Delivers what is waiting (a change's queued signals, the update requests
    // they post and the paints those ask for) until nothing more is.
    static void settle()
    {
        QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
        for (int pass = 0; pass < 100; ++pass) {
            QCoreApplication::sendPostedEvents();
            if (!loop || !loop->processEvents(QEventLoop::AllEvents))
                break;
        }
    }

    QWidget* m_widget;
    QImage m_before;
    QImage m_full;
    QRegion m_region;
    bool m_recording = false;
};
