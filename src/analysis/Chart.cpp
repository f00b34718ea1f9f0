#include "analysis/Chart.h"

#include "analysis/calc/SeriesStyle.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QEvent>
#include <QLegend>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <QSet>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QHash>
#include <QLegendMarker>
#include <QGraphicsRectItem>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>

namespace graph {

namespace {

QColor qcolor(TColor c, int transparency = 0)
{
    const auto u = uint32_t(c) & 0xFFFFFFu;
    QColor q(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
    q.setAlpha(std::clamp(255 - transparency * 255 / 100, 0, 255));
    return q;
}

// Bounds of the finite values, or nothing.
struct TSpan {
    double Lo = std::numeric_limits<double>::infinity();
    double Hi = -std::numeric_limits<double>::infinity();
    void take(double v)
    {
        if (std::isfinite(v)) {
            Lo = std::min(Lo, v);
            Hi = std::max(Hi, v);
        }
    }
    bool valid() const { return Lo <= Hi; }
};

TAxisRange worked(const TAxisRange& asked, const TSpan& data, bool pad)
{
    if (!asked.AutomaticMin && !asked.AutomaticMax)
        return asked;
    TAxisRange r;
    if (!data.valid()) {
        r.Min = 0;
        r.Max = 1;
    } else {
        r.Min = data.Lo;
        r.Max = data.Hi;
        if (r.Max <= r.Min) {
            r.Min -= 1;
            r.Max += 1;
        } else if (pad) {
            const double m = (r.Max - r.Min) * 0.05;
            r.Min -= m;
            r.Max += m;
        }
    }
    if (!asked.AutomaticMin)
        r.Min = asked.Min;
    if (!asked.AutomaticMax)
        r.Max = asked.Max;
    if (r.Max <= r.Min)
        r.Max = r.Min + 1;
    return r;
}

} // namespace

struct TChart::Impl {
    QChart* Chart = nullptr;
    QChartView* View = nullptr;
    QValueAxis* LeftAxis = nullptr;
    QValueAxis* RightAxis = nullptr;
    QCategoryAxis* BottomAxis = nullptr;
    TAxisRange ShownLeft, ShownRight, ShownBottom;
    std::vector<QGraphicsRectItem*> BandItems;
    QGraphicsRectItem* Marker = nullptr;
    void placeBands(const TChart& c);
};

void TChart::Impl::placeBands(const TChart& c)
{
    const QRectF plot = Chart->plotArea();
    const double span = ShownBottom.Max - ShownBottom.Min;
    const auto px = [&](double x) { return span > 0 ? plot.left() + (x - ShownBottom.Min) / span * plot.width() : plot.left(); };
    while (BandItems.size() < c.Bands.size()) {
        auto* item = new QGraphicsRectItem(Chart);
        item->setBrush(QColor(Qt::yellow));
        item->setPen(Qt::NoPen);
        item->setZValue(-0.5);
        BandItems.push_back(item);
    }
    for (size_t i = 0; i < BandItems.size(); ++i) {
        QGraphicsRectItem* item = BandItems[i];
        if (i >= c.Bands.size()) {
            item->hide();
            continue;
        }
        const double a = std::clamp(px(c.Bands[i].From), plot.left(), plot.right());
        const double b = std::clamp(px(c.Bands[i].To), plot.left(), plot.right());
        item->setRect(QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom())));
        item->show();
    }
    if (!Marker) {
        Marker = new QGraphicsRectItem(Chart);
        Marker->setBrush(QColor(Qt::black));
        Marker->setPen(QPen(Qt::white));
        Marker->setZValue(-0.4);
    }
    const double x = px(c.MarkerX);
    Marker->setRect(QRectF(x - 2, plot.top(), 4, plot.height()));
    Marker->setVisible(c.MarkerShown && x >= plot.left() && x <= plot.right());
}

namespace {

class TMouseFilter : public QObject {
public:
    TMouseFilter(TChart* chart) : QObject(chart), m_chart(chart) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseButtonDblClick:
            Q_EMIT m_chart->doubleClicked();
            break;
        case QEvent::MouseButtonPress: {
            auto* m = static_cast<QMouseEvent*>(e);
            const QPoint at = m->position().toPoint();
            if (const int legend = m_chart->legendSeriesAt(at); legend >= 0) {
                Q_EMIT m_chart->legendClicked(legend, m->button(), m->modifiers());
                return true;
            }
            int point = -1;
            if (const int series = m_chart->seriesPointAt(at, &point); series >= 0) {
                Q_EMIT m_chart->seriesClicked(series, point, m->button(), m->modifiers());
                return m->button() == Qt::LeftButton;
            }
            if (m->button() == Qt::LeftButton) {
                const QRectF plot = m_chart->plotArea();
                if (at.x() < plot.left() && at.y() >= plot.top() && at.y() <= plot.bottom()) {
                    Q_EMIT m_chart->axisClicked(TAxisSide::Left, false);
                    return true;
                }
                if (at.y() > plot.bottom() && at.x() >= plot.left() && at.x() <= plot.right()) {
                    Q_EMIT m_chart->axisClicked(TAxisSide::Left, true);
                    return true;
                }
                if (at.y() < plot.top() && at.x() >= plot.left() && at.x() <= plot.right()) {
                    Q_EMIT m_chart->titleClicked();
                    return true;
                }
            }
            Q_EMIT m_chart->chartClicked(m->button(), m->modifiers());
            break;
        }
        case QEvent::Wheel: {
            auto* w = static_cast<QWheelEvent*>(e);
            bool taken = false;
            Q_EMIT m_chart->wheelTurned(w->position().y(), w->angleDelta().y() > 0, w->modifiers(), &taken);
            if (taken)
                return true;
            break;
        }
        default:
            break;
        }
        return QObject::eventFilter(o, e);
    }

private:
    TChart* m_chart;
};

// The marker of a point style, size and colour, made once.
QImage markerImage(int style, int size, QRgb rgba)
{
    static QHash<quint64, QImage> made;
    size = std::clamp(size, 1, 64);
    const quint64 key = (quint64(style) << 48) | (quint64(size) << 32) | rgba;
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    const int side = size * 2 + 1;
    QImage img(side, side, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor c = QColor::fromRgba(rgba);
    p.setPen(c);
    p.setBrush(c);
    const double r = size;
    const QPointF m(side / 2.0, side / 2.0);
    const auto poly = [&](std::initializer_list<QPointF> pts) {
        QPolygonF g;
        for (const QPointF& q : pts)
            g << m + q;
        p.drawPolygon(g);
    };
    switch (style) {
    case 1: poly({{0, -r}, {r, r}, {-r, r}}); break;           // triangle
    case 2: poly({{-r, -r}, {r, -r}, {0, r}}); break;          // down triangle
    case 3: poly({{-r, 0}, {r, -r}, {r, r}}); break;           // left triangle
    case 4: poly({{r, 0}, {-r, -r}, {-r, r}}); break;          // right triangle
    case 5: poly({{0, -r}, {r, 0}, {0, r}, {-r, 0}}); break;   // diamond
    case 6: p.drawRect(QRectF(m.x() - r, m.y() - r, 2 * r, 2 * r)); break;
    case 7: poly({{-r, 0}, {-r / 2, -r}, {r / 2, -r}, {r, 0}, {r / 2, r}, {-r / 2, r}}); break;
    case 8:
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(c, std::max(1.0, r / 2)));
        p.drawEllipse(m, r * 0.75, r * 0.75);
        break;
    default: p.drawEllipse(m, r, r); break;
    }
    p.end();
    made.insert(key, img);
    return img;
}

// A picture as a square marker of the point size, made once per picture and size.
QImage pictureMarker(const QImage& picture, int size)
{
    static QHash<quint64, QImage> made;
    size = std::clamp(size, 1, 64);
    const quint64 key = (quint64(picture.cacheKey()) << 8) ^ quint64(size);
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    const int side = size * 2 + 1;
    QImage img = picture.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    made.insert(key, img);
    return img;
}

} // namespace

void TChart::dropShown(TChartSeries& s)
{
    for (auto& [color, overlay] : s.m_overlays) {
        d->Chart->removeSeries(static_cast<QAbstractSeries*>(overlay));
        delete static_cast<QAbstractSeries*>(overlay);
    }
    s.m_overlays.clear();
    if (auto* shown = static_cast<QAbstractSeries*>(s.m_shown)) {
        d->Chart->removeSeries(shown);
        delete shown;
    }
    s.m_shown = nullptr;
}

TChart::TChart(QWidget* parent) : QWidget(parent), d(std::make_unique<Impl>())
{
    d->Chart = new QChart();
    d->Chart->setAnimationOptions(QChart::NoAnimation);
    d->Chart->legend()->setAlignment(Qt::AlignRight);
    d->LeftAxis = new QValueAxis();
    d->RightAxis = new QValueAxis();
    d->BottomAxis = new QCategoryAxis();
    d->BottomAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    d->Chart->addAxis(d->BottomAxis, Qt::AlignBottom);
    d->Chart->addAxis(d->LeftAxis, Qt::AlignLeft);
    d->Chart->addAxis(d->RightAxis, Qt::AlignRight);
    connect(d->Chart, &QChart::plotAreaChanged, this, [this] { d->placeBands(*this); });
    d->View = new QChartView(d->Chart, this);
    d->View->setRenderHint(QPainter::Antialiasing, false);
    d->View->viewport()->installEventFilter(new TMouseFilter(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->View);
    Title = QStringLiteral("Lap Times");
}

TChart::~TChart()
{
    // The Qt series belong to the chart, which the view deletes.
    for (auto& s : m_series) {
        s->m_shown = nullptr;
        s->m_overlays.clear();
    }
}

TChartSeries& TChart::addSeries(TSeriesKind kind)
{
    m_series.push_back(std::unique_ptr<TChartSeries>(new TChartSeries(kind)));
    return *m_series.back();
}

void TChart::removeSeries(int index)
{
    if (index < 0 || index >= seriesCount())
        return;
    dropShown(*m_series[size_t(index)]);
    m_series.erase(m_series.begin() + index);
    if (AutoRepaint)
        repaintChart();
}

TChartSeries& TChart::replaceSeries(int index, TSeriesKind kind)
{
    // The series from here on are handed to the display again, so the legend keeps their order.
    for (size_t i = size_t(index); i < m_series.size(); ++i)
        dropShown(*m_series[i]);
    m_series[size_t(index)] = std::unique_ptr<TChartSeries>(new TChartSeries(kind));
    return *m_series[size_t(index)];
}

void TChart::clearSeries()
{
    const bool was = AutoRepaint;
    AutoRepaint = false;
    while (seriesCount() > 0)
        removeSeries(seriesCount() - 1);
    AutoRepaint = was;
    if (AutoRepaint)
        repaintChart();
}

TAxisRange TChart::shownRange(TAxisSide side) const
{
    return side == TAxisSide::Left ? d->ShownLeft : d->ShownRight;
}

TAxisRange TChart::shownBottomRange() const
{
    return d->ShownBottom;
}

void TChart::showPointColors(TChartSeries& s, QAbstractAxis* yAxis, bool markers)
{
    // The points of each colour other than the series' own, in point order.
    std::vector<std::pair<TColor, QList<QPointF>>> groups;
    if (markers) {
        for (const TChartPoint& p : s.Points) {
            if (p.Color == clSeriesColor || p.Color == s.Color)
                continue;
            auto g = std::find_if(groups.begin(), groups.end(), [&p](const auto& e) { return e.first == p.Color; });
            if (g == groups.end()) {
                groups.push_back({p.Color, {}});
                g = groups.end() - 1;
            }
            g->second.append(QPointF(p.X, p.Y));
        }
    }
    // Overlays of colours no longer used go.
    for (size_t i = s.m_overlays.size(); i-- > 0;) {
        const TColor color = s.m_overlays[i].first;
        if (std::none_of(groups.begin(), groups.end(), [color](const auto& e) { return e.first == color; })) {
            auto* overlay = static_cast<QAbstractSeries*>(s.m_overlays[i].second);
            d->Chart->removeSeries(overlay);
            delete overlay;
            s.m_overlays.erase(s.m_overlays.begin() + std::ptrdiff_t(i));
        }
    }
    for (auto& group : groups) {
        const TColor color = group.first;
        const QList<QPointF>& points = group.second;
        auto it = std::find_if(s.m_overlays.begin(), s.m_overlays.end(), [color](const auto& e) { return e.first == color; });
        QScatterSeries* overlay = nullptr;
        if (it == s.m_overlays.end()) {
            overlay = new QScatterSeries();
            overlay->setPen(Qt::NoPen);
            d->Chart->addSeries(overlay);
            for (QLegendMarker* m : d->Chart->legend()->markers(overlay))
                m->setVisible(false);
            s.m_overlays.push_back({color, overlay});
        } else {
            overlay = static_cast<QScatterSeries*>(it->second);
        }
        const QList<QAbstractAxis*> attached = overlay->attachedAxes();
        if (!attached.contains(yAxis)) {
            for (QAbstractAxis* a : attached)
                overlay->detachAxis(a);
            overlay->attachAxis(d->BottomAxis);
            overlay->attachAxis(yAxis);
        }
        overlay->setName(s.Title);
        overlay->setMarkerSize(std::max(1, s.PointSize * 2));
        overlay->setLightMarker(markerImage(s.PointStyle, s.PointSize, qcolor(color).rgba()));
        if (points != overlay->points())
            overlay->replace(points);
    }
}

void TChart::repaintChart()
{
    ++m_repaints;
    QChart* chart = d->Chart;
    TSpan left, right, bottom;
    bool rightUsed = !RightTitle.isEmpty();
    const TChartSeries* labelled = nullptr;
    for (const auto& sp : m_series) {
        const TChartSeries& s = *sp;
        TSpan& y = s.Axis == TAxisSide::Right ? right : left;
        rightUsed = rightUsed || s.Axis == TAxisSide::Right;
        int i = 0;
        for (const TChartPoint& p : s.Points) {
            // Bars stand at their position, the way they are drawn.
            bottom.take(s.kind() == TSeriesKind::Bar ? double(i++) : p.X);
            y.take(p.Y);
            if (s.kind() == TSeriesKind::Bar)
                y.take(0);
        }
        if (!s.Points.empty() && !s.Points.front().Label.isEmpty()
            && (!labelled || s.Points.size() > labelled->Points.size()))
            labelled = &s;
    }
    d->ShownLeft = worked(Left, left, true);
    d->ShownRight = worked(Right, right, true);
    d->ShownBottom = worked(Bottom, bottom, false);
    if (BeforeDrawAxes)
        BeforeDrawAxes(*this);

    for (const auto& sp : m_series) {
        TChartSeries& s = *sp;
        auto* shown = static_cast<QAbstractSeries*>(s.m_shown);
        if (!shown) {
            switch (s.kind()) {
            case TSeriesKind::Line:
            case TSeriesKind::FastLine:
                shown = new QLineSeries();
                break;
            case TSeriesKind::Point:
                shown = new QScatterSeries();
                break;
            case TSeriesKind::Bar: {
                auto* bars = new QBarSeries();
                bars->append(new QBarSet(QString()));
                shown = bars;
                break;
            }
            }
            chart->addSeries(shown);
            s.m_shown = shown;
        }
        QValueAxis* yAxis = s.Axis == TAxisSide::Right ? d->RightAxis : d->LeftAxis;
        const QList<QAbstractAxis*> attached = shown->attachedAxes();
        if (!attached.contains(yAxis)) {
            for (QAbstractAxis* a : attached)
                shown->detachAxis(a);
            shown->attachAxis(d->BottomAxis);
            shown->attachAxis(yAxis);
        }
        shown->setName(s.Title);
        const QColor color = qcolor(s.Color, s.Transparency);
        if (auto* bars = qobject_cast<QBarSeries*>(shown)) {
            QBarSet* set = bars->barSets().value(0);
            set->setLabel(s.Title);
            set->setColor(color);
            QList<qreal> values;
            values.reserve(qsizetype(s.Points.size()));
            for (const TChartPoint& p : s.Points)
                values << p.Y;
            // Unchanged values are not handed over again: the chart would lay them out anew.
            bool same = set->count() == values.size();
            for (qsizetype i = 0; same && i < values.size(); ++i)
                same = set->at(i) == values[i];
            if (!same) {
                set->remove(0, set->count());
                set->append(values);
            }
            continue;
        }
        auto* xy = static_cast<QXYSeries*>(shown);
        QPen pen(s.LineVisible ? color : QColor(Qt::transparent));
        pen.setWidth(std::max(0, s.LineWidth));
        xy->setPen(pen);
        xy->setColor(s.LineVisible ? color : QColor(Qt::transparent));
        xy->setMarkerSize(std::max(1, s.PointSize * 2));
        const bool markers = s.PointsVisible && s.kind() != TSeriesKind::FastLine;
        if (markers && !s.Picture.isNull())
            xy->setLightMarker(pictureMarker(s.Picture, s.PointSize));
        else if (markers)
            xy->setLightMarker(markerImage(s.PointStyle, s.PointSize, qcolor(s.Color).rgba()));
        else
            xy->setLightMarker(QImage());
        if (s.kind() == TSeriesKind::Line) {
            static_cast<QLineSeries*>(xy)->setPointsVisible(s.PointsVisible);
        } else if (s.kind() == TSeriesKind::Point) {
            static_cast<QScatterSeries*>(xy)->setBrush(color);
            static_cast<QScatterSeries*>(xy)->setBorderColor(color);
        }
        QList<QPointF> points;
        points.reserve(qsizetype(s.Points.size()));
        for (const TChartPoint& p : s.Points)
            points.append(QPointF(p.X, p.Y));
        if (points != xy->points())
            xy->replace(points);
        showPointColors(s, yAxis, markers && s.Picture.isNull());
    }

    // Titles, ranges and colours.
    chart->setTitle(SubTitle.isEmpty() ? Title : Title + QStringLiteral(" - ") + SubTitle);
    d->LeftAxis->setTitleText(LeftTitle);
    d->RightAxis->setTitleText(RightTitle);
    d->BottomAxis->setTitleText(BottomTitle);
    d->LeftAxis->setRange(d->ShownLeft.Min, d->ShownLeft.Max);
    d->RightAxis->setRange(d->ShownRight.Min, d->ShownRight.Max);
    d->RightAxis->setVisible(rightUsed);

    // Bottom labels from the points of the longest labelled series, else numbers.
    QCategoryAxis* bx = d->BottomAxis;
    QList<std::pair<QString, double>> wanted;
    QSet<QString> used;
    double last = -std::numeric_limits<double>::infinity();
    // Crowded labels are thinned in the order they are made: a label whose box
    // overlaps one kept before it is left out.
    const QFontMetrics metrics(bx->labelsFont());
    const QRectF plot = d->Chart->plotArea();
    const double bottomSpan = d->ShownBottom.Max - d->ShownBottom.Min;
    std::vector<TLabelBox> boxes;
    const auto put = [&](const QString& label, double x) {
        if (x <= last || x < d->ShownBottom.Min || x > d->ShownBottom.Max || used.contains(label))
            return;
        const double px = bottomSpan > 0 ? plot.left() + (x - d->ShownBottom.Min) / bottomSpan * plot.width() : plot.left();
        boxes.push_back({px, metrics.horizontalAdvance(label)});
        if (!KeptLabels(boxes).back()) {
            boxes.pop_back();
            return;
        }
        wanted.append({label, x});
        used.insert(label);
        last = x;
    };
    constexpr int kLabels = 8;
    if (labelled) {
        const size_t n = labelled->Points.size();
        const size_t step = std::max<size_t>(1, n / kLabels);
        for (size_t i = 0; i < n; i += step)
            put(labelled->Points[i].Label, labelled->Points[i].X);
    } else {
        const double span = d->ShownBottom.Max - d->ShownBottom.Min;
        const double raw = span / kLabels;
        const double mag = std::pow(10.0, std::floor(std::log10(raw > 0 ? raw : 1)));
        double step = mag;
        for (const double f : {1.0, 2.0, 5.0, 10.0}) {
            step = f * mag;
            if (span / step <= kLabels)
                break;
        }
        for (double x = std::ceil(d->ShownBottom.Min / step) * step; x <= d->ShownBottom.Max + step * 1e-9; x += step)
            put(QString::number(x, 'g', 6), x);
    }

    // The labels are put in again only when they changed: each change lays the chart out anew.
    QList<std::pair<QString, double>> current;
    for (const QString& label : bx->categoriesLabels())
        current.append({label, bx->endValue(label)});
    if (current != wanted || bx->startValue() != d->ShownBottom.Min) {
        for (const QString& label : bx->categoriesLabels())
            bx->remove(label);
        bx->setStartValue(d->ShownBottom.Min);
        for (const auto& [label, x] : wanted)
            bx->append(label, x);
    }
    if (bx->min() != d->ShownBottom.Min || bx->max() != d->ShownBottom.Max)
        bx->setRange(d->ShownBottom.Min, d->ShownBottom.Max);

    const QColor back = qcolor(BackColor);
    const QColor text = qcolor(TextColor);
    const QColor frame = qcolor(FrameColor);
    chart->setBackgroundBrush(back);
    chart->setTitleBrush(text);
    chart->legend()->setLabelColor(text);
    for (QAbstractAxis* a : {static_cast<QAbstractAxis*>(d->LeftAxis), static_cast<QAbstractAxis*>(d->RightAxis),
                             static_cast<QAbstractAxis*>(d->BottomAxis)}) {
        a->setLabelsColor(text);
        a->setTitleBrush(text);
        a->setLinePenColor(frame);
        a->setGridLineColor(frame);
    }
    d->View->setBackgroundBrush(back);
    d->placeBands(*this);
    d->View->viewport()->update();
}

QWidget* TChart::viewport() const
{
    return d->View->viewport();
}

QRect TChart::legendRect() const
{
    QLegend* legend = d->Chart->legend();
    return d->View->mapFromScene(legend->mapToScene(legend->rect()).boundingRect()).boundingRect();
}

QRectF TChart::plotArea() const
{
    return d->View->mapFromScene(d->Chart->plotArea()).boundingRect();
}

int TChart::legendSeriesAt(const QPoint& pos) const
{
    QLegend* legend = d->Chart->legend();
    if (!legend->isVisible() || seriesCount() < 1)
        return -1;
    const QRect box = legendRect();
    if (!box.contains(pos))
        return -1;
    // The point-colour overlays keep hidden markers: rows are the shown ones.
    QList<QLegendMarker*> markers;
    for (QLegendMarker* m : legend->markers()) {
        if (m->isVisible())
            markers.append(m);
    }
    const int rows = int(markers.size());
    const int row = LegendRow(pos.y(), box.top(), box.height(), rows);
    if (row < 0)
        return -1;
    // The markers follow the chart's series; find ours by the shown series.
    QAbstractSeries* shown = markers.at(row)->series();
    for (int i = 0; i < seriesCount(); ++i) {
        if (m_series[size_t(i)]->m_shown == shown)
            return i;
    }
    return -1;
}

int TChart::seriesPointAt(const QPoint& pos, int* point) const
{
    constexpr double kNear = 6.0;
    double best = kNear * kNear;
    int found = -1;
    const QPointF scenePos = d->View->mapToScene(pos);
    for (int i = 0; i < seriesCount(); ++i) {
        const TChartSeries& s = *m_series[size_t(i)];
        auto* shown = static_cast<QAbstractSeries*>(s.m_shown);
        if (!shown || s.kind() == TSeriesKind::Bar)
            continue;
        for (size_t p = 0; p < s.Points.size(); ++p) {
            const QPointF at = d->Chart->mapToPosition(QPointF(s.Points[p].X, s.Points[p].Y), shown);
            const double dx = at.x() - scenePos.x();
            const double dy = at.y() - scenePos.y();
            if (dx * dx + dy * dy < best) {
                best = dx * dx + dy * dy;
                found = i;
                if (point)
                    *point = int(p);
            }
        }
    }
    return found;
}

QImage TChart::image()
{
    return d->View->grab().toImage();
}

void TChart::print(QPainter& painter, const QRect& area)
{
    d->View->render(&painter, area);
}

void TChart::mouseDoubleClickEvent(QMouseEvent* event)
{
    Q_EMIT doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace graph
