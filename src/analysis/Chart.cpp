#include "analysis/Chart.h"

#include "analysis/calc/SeriesStyle.h"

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
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QStyleOptionGraphicsItem>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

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

// Every bar series of the chart, painted over the plot at the bars' own x
// values, so a bar stands where its label does and the cars' bars at one x
// stand side by side.
class TBarsItem : public QGraphicsItem {
public:
    explicit TBarsItem(QChart* chart) : QGraphicsItem(chart), m_chart(chart) { setZValue(3); }
    QRectF boundingRect() const override { return m_chart->plotArea(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override
    {
        const QRectF plot = m_chart->plotArea();
        const auto sx = [&](double x) { return plot.left() + (x - Bottom.Min) / (Bottom.Max - Bottom.Min) * plot.width(); };
        const auto sy = [&](const TAxisRange& r, double y) {
            return plot.bottom() - (y - r.Min) / (r.Max - r.Min) * plot.height();
        };
        painter->save();
        painter->setClipRect(plot);
        for (const TShownBar& b : Bars) {
            const TAxisRange& r = b.Right ? Right : Left;
            const double y0 = sy(r, std::clamp(0.0, r.Min, r.Max));
            const QRectF box(QPointF(sx(b.X0), sy(r, b.Y)), QPointF(sx(b.X1), y0));
            painter->setPen(b.Color.darker(160));
            painter->setBrush(b.Color);
            painter->drawRect(box.normalized());
        }
        painter->restore();
    }
    void relayout() { prepareGeometryChange(); }
    std::vector<TShownBar> Bars;
    TAxisRange Bottom, Left, Right;

private:
    QChart* m_chart;
};

// The width on the bottom axis that one x value's bars share: seven tenths of
// the closest two x values of any bar, or of 1.
double barGroupWidth(const std::vector<std::unique_ptr<TChartSeries>>& series)
{
    std::vector<double> xs;
    for (const auto& s : series) {
        if (s->kind() != TSeriesKind::Bar)
            continue;
        for (const TChartPoint& p : s->Points) {
            if (std::isfinite(p.X))
                xs.push_back(p.X);
        }
    }
    std::sort(xs.begin(), xs.end());
    double gap = std::numeric_limits<double>::infinity();
    for (size_t i = 1; i < xs.size(); ++i) {
        if (xs[i] > xs[i - 1])
            gap = std::min(gap, xs[i] - xs[i - 1]);
    }
    return 0.7 * (std::isfinite(gap) ? gap : 1.0);
}

// A chart title as the chart's rich text: its line breaks and its runs of
// blanks as written.
QString titleHtml(const QString& title, const QString& subTitle)
{
    const auto escape = [](const QString& text) {
        QString html = text.toHtmlEscaped();
        html.replace(QStringLiteral("  "), QStringLiteral("&nbsp; "));
        html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
        html.replace(u'\n', QStringLiteral("<br>"));
        html.replace(u'\r', QStringLiteral("<br>"));
        return html;
    };
    return subTitle.isEmpty() ? escape(title) : escape(title) + QStringLiteral("<br>") + escape(subTitle);
}

// The width along the axis a label needs so that it is drawn whole: the
// display shortens an upright label wider than the space to its nearer
// neighbour on either side, and a slanted one wider than its own slot.
double labelRoom(const QFontMetrics& metrics, const QString& text, int angle)
{
    if (angle == 0)
        return metrics.horizontalAdvance(text) * 1.5 + 12;
    const double a = std::abs(angle) * M_PI / 180.0;
    return metrics.horizontalAdvance(text) * std::cos(a) + metrics.height() * std::sin(a) + 10;
}

// The display shares the axis's width evenly among its labels and one more,
// less a padding each side, and shortens a label whose box (the text with a
// margin round it, turned by the angle) is wider than its share: whether
// `count` labels as wide as `text` are drawn whole across `axisWidth` pixels.
bool labelsDrawnWhole(const QFontMetrics& metrics, const QString& text, int angle, double count, double axisWidth)
{
    constexpr double kMargin = 4;  // round the text, each side
    constexpr double kPadding = 4; // between the shares, each side
    const double w = metrics.horizontalAdvance(text) + 2 * kMargin;
    const double h = metrics.height() + 2 * kMargin;
    const double a = std::abs(angle) * M_PI / 180.0;
    const double box = angle == 0 ? w : w * std::cos(a) + h * std::sin(a);
    return axisWidth / (std::max(count, 0.0) + 1) - 2 * kPadding >= box;
}

// A date-time x value (days) as a time of day in `format`.
QString timeLabel(double days, const QString& format)
{
    const double day = days - std::floor(days);
    const auto ms = std::clamp<qint64>(qint64(std::llround(day * 86400000.0)), 0, 86399999);
    return QTime::fromMSecsSinceStartOfDay(int(ms)).toString(format.isEmpty() ? QStringLiteral("h:mm:ss") : format);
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
    TBarsItem* Bars = nullptr;
    bool Refitting = false;
    int LegendRowsFitted = -1;
    QSize LegendSizeFitted;
    void placeBands(const TChart& c);
    std::vector<QRectF> legendRows() const;
    void shrinkLegendToFit();
};

std::vector<QRectF> TChart::Impl::legendRows() const
{
    // The legend lays its rows out as items of a group inside it; their boxes
    // are the only record of where each row went.
    QLegend* legend = Chart->legend();
    std::vector<QRectF> rows;
    for (QGraphicsItem* group : legend->childItems()) {
        for (QGraphicsItem* row : group->childItems()) {
            if (row->isVisible())
                rows.push_back(row->mapRectToItem(legend, row->boundingRect()));
        }
    }
    std::sort(rows.begin(), rows.end(), [](const QRectF& a, const QRectF& b) { return a.top() < b.top(); });
    return rows;
}

void TChart::Impl::shrinkLegendToFit()
{
    // A legend taller than its room would scroll its last rows out of sight,
    // where no user finds them: after each layout the font shrinks until the
    // last row fits (6 pixels at least).
    if (Refitting)
        return;
    QLegend* legend = Chart->legend();
    const std::vector<QRectF> rows = legendRows();
    const double room = legend->geometry().height();
    if (rows.empty() || room <= 0 || rows.back().bottom() <= room + 0.5)
        return;
    QFont font = legend->font();
    const int height = QFontMetrics(font).height();
    const double need = rows.back().bottom() - rows.front().top();
    const double have = room - rows.front().top();
    int pixels = std::max(6, int(std::floor(height * have / std::max(1.0, need))) - 1);
    if (font.pixelSize() > 0 && pixels >= font.pixelSize())
        pixels = font.pixelSize() - 1;
    if (pixels < 6 || pixels == font.pixelSize())
        return;
    font.setPixelSize(pixels);
    Refitting = true;
    legend->setFont(font);
    Refitting = false;
}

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
    Bars->Bottom = ShownBottom;
    Bars->Left = ShownLeft;
    Bars->Right = ShownRight;
    Bars->relayout();
    Bars->update();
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
    d->Bars = new TBarsItem(d->Chart);
    connect(d->Chart, &QChart::plotAreaChanged, this, [this] {
        d->placeBands(*this);
        d->shrinkLegendToFit();
    });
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

std::vector<size_t> PickPointLabelsPlain(const TLabelPoints& points, double lo, double left, double pixelsPerUnit,
                                         const std::function<double(const QString&)>& width)
{
    std::vector<size_t> kept;
    QSet<QString> used;
    double last = -std::numeric_limits<double>::infinity();
    double keptRight = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x, label] = points[i];
        if (x <= last || used.contains(*label))
            continue;
        const double px = left + (x - lo) * pixelsPerUnit;
        const double w = width(*label);
        if (px - w / 2 < keptRight)
            continue;
        keptRight = px - w / 2 + w;
        kept.push_back(i);
        used.insert(*label);
        last = x;
    }
    return kept;
}

std::vector<size_t> PickPointLabels(const TLabelPoints& points, double lo, double left, double pixelsPerUnit,
                                    const std::function<double(const QString&)>& width)
{
    // A chart of every car holds each lap number once a car: most points sit under a box
    // kept already, and a centre left of the kept box's right edge overlaps it whatever
    // the label's width (widths are never negative), so only labels past it are measured,
    // each text once.
    std::vector<size_t> kept;
    QSet<QString> used;
    QHash<QString, double> widths;
    double last = -std::numeric_limits<double>::infinity();
    double keptRight = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < points.size(); ++i) {
        const auto& [x, label] = points[i];
        if (x <= last)
            continue;
        const double px = left + (x - lo) * pixelsPerUnit;
        if (px < keptRight || used.contains(*label))
            continue;
        double w;
        if (const auto it = widths.constFind(*label); it != widths.cend()) {
            w = *it;
        } else {
            w = width(*label);
            widths.insert(*label, w);
        }
        if (px - w / 2 < keptRight)
            continue;
        keptRight = px - w / 2 + w;
        kept.push_back(i);
        used.insert(*label);
        last = x;
    }
    return kept;
}

void TChart::bottomLabels(QList<std::pair<QString, double>>& wanted) const
{
    const QCategoryAxis* bx = d->BottomAxis;
    const double lo = d->ShownBottom.Min;
    const double hi = d->ShownBottom.Max;
    const double span = hi - lo;
    const QRectF plot = d->Chart->plotArea();
    if (!(span > 0) || plot.width() <= 0)
        return;
    const double pixelsPerUnit = plot.width() / span;
    const QFontMetrics metrics(bx->labelsFont());
    bool dates = false;
    // Every labelled series gives its points' labels: the cars of a chart rarely cover the
    // same x values (a scatter of gaps, laps one car has not driven yet), and one car's
    // labels alone would leave the rest of the axis bare.
    std::vector<const TChartSeries*> labelled;
    size_t labelledPoints = 0;
    for (const auto& sp : m_series) {
        const TChartSeries& s = *sp;
        if (s.Points.empty())
            continue;
        dates = dates || s.XDateTime;
        if (!s.Points.front().Label.isEmpty()) {
            labelled.push_back(&s);
            labelledPoints += s.Points.size();
        }
    }

    if (!dates && !BottomValueLabels && !labelled.empty()) {
        // The points' own labels in rising x (at one x the first series' label), a label whose
        // box overlaps one kept before it left out.
        std::vector<std::pair<double, const QString*>> points;
        points.reserve(labelledPoints);
        for (const TChartSeries* s : labelled) {
            for (const TChartPoint& p : s->Points) {
                if (std::isfinite(p.X) && p.X >= lo && p.X <= hi && !p.Label.isEmpty())
                    points.push_back({p.X, &p.Label});
            }
        }
        std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        const auto room = [&](const QString& text) { return labelRoom(metrics, text, BottomLabelsAngle); };
        for (const size_t i : PickPointLabels(points, lo, plot.left(), pixelsPerUnit, room))
            wanted.append({*points[i].second, points[i].first});
        return;
    }

    // Values at the increment, or at a multiple of it where the labels would crowd.
    double increment = BottomIncrement;
    // An increment with no multiple inside the shown range (one lap, or one day on a
    // time-of-day axis that spans minutes) would leave the axis bare: pick one instead.
    if (!(increment > 0) || std::ceil(lo / increment - 1e-9) * increment > hi + increment * 1e-9)
        increment = dates ? 1.0 / 1440 : std::pow(10.0, std::floor(std::log10(span / 8)));
    const QString widest = dates ? timeLabel(hi, BottomDateTimeFormat) : QString::number(hi, 'g', 6);
    const double room = labelRoom(metrics, widest, BottomLabelsAngle);
    static constexpr double kDateSteps[] = {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 2880, 7200, 14400};
    static constexpr double kNumberSteps[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 100000, 1e6};
    const auto fits = [&](double step) {
        const double count = std::floor(hi / step + 1e-9) - std::ceil(lo / step - 1e-9) + 1;
        return step * pixelsPerUnit >= room && labelsDrawnWhole(metrics, widest, BottomLabelsAngle, count, plot.width());
    };
    double step = 0;
    for (const double m : dates ? std::span<const double>(kDateSteps) : std::span<const double>(kNumberSteps)) {
        step = increment * m;
        if (fits(step))
            break;
    }
    // Past the table's steps: wider apart until whole (at most a label or two across the axis).
    for (int k = 0; k < 64 && !fits(step); ++k)
        step = std::max(step * 1.25, room / pixelsPerUnit);
    const double first = std::ceil(lo / step - 1e-9);
    for (double k = first; k * step <= hi + step * 1e-9 && wanted.size() < 500; k += 1) {
        const double x = k * step;
        QString text;
        if (dates)
            text = timeLabel(x, BottomDateTimeFormat);
        else if (std::abs(x - std::round(x)) < step * 1e-6 && std::abs(x) < 1e15)
            text = QString::number(qint64(std::llround(x)));
        else
            text = QString::number(x, 'g', 6);
        if (wanted.isEmpty() || (x > wanted.back().second && text != wanted.back().first))
            wanted.append({text, x});
    }
}

void TChart::repaintChart()
{
    ++m_repaints;
    QChart* chart = d->Chart;
    TSpan left, right, bottom;
    // The right axis shows while a series stands on it; its title alone (kept from another chart type) does not show it.
    bool rightUsed = false;
    const double barGroup = barGroupWidth(m_series);
    int barSeries = 0;
    for (const auto& sp : m_series) {
        const TChartSeries& s = *sp;
        TSpan& y = s.Axis == TAxisSide::Right ? right : left;
        rightUsed = rightUsed || s.Axis == TAxisSide::Right;
        const bool bars = s.kind() == TSeriesKind::Bar;
        if (bars && !s.Points.empty())
            ++barSeries;
        for (const TChartPoint& p : s.Points) {
            if (bars) {
                // A bar takes its width either side of its x, and rises from 0.
                bottom.take(p.X - barGroup / 2);
                bottom.take(p.X + barGroup / 2);
                y.take(0);
            } else {
                bottom.take(p.X);
            }
            y.take(p.Y);
        }
    }
    d->ShownLeft = worked(Left, left, true);
    d->ShownRight = worked(Right, right, true);
    d->ShownBottom = worked(Bottom, bottom, false);
    if (BeforeDrawAxes)
        BeforeDrawAxes(*this);

    std::vector<TShownBar> barsShown;
    int barIndex = 0;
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
            case TSeriesKind::Bar:
                // A bar series shows its legend row through an empty point series; the bars item draws the bars.
                shown = new QScatterSeries();
                break;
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
        if (s.kind() == TSeriesKind::Bar) {
            auto* legend = static_cast<QScatterSeries*>(shown);
            legend->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
            legend->setColor(color);
            legend->setBorderColor(color.darker(160));
            if (!legend->points().isEmpty())
                legend->clear();
            if (s.Points.empty())
                continue;
            const double width = barGroup / std::max(1, barSeries);
            const double offset = -barGroup / 2 + width * barIndex++;
            for (const TChartPoint& p : s.Points) {
                if (std::isfinite(p.X) && std::isfinite(p.Y))
                    barsShown.push_back({p.X + offset, p.X + offset + width, p.Y, s.Axis == TAxisSide::Right,
                                         p.Color == clSeriesColor ? color : qcolor(p.Color, s.Transparency)});
            }
            continue;
        }
        auto* xy = static_cast<QXYSeries*>(shown);
        QPen pen(s.LineVisible ? color : QColor(Qt::transparent));
        pen.setWidth(std::max(0, s.LineWidth));
        xy->setPen(pen);
        xy->setColor(s.LineVisible ? color : QColor(Qt::transparent));
        // The legend row shows the series' colour even where only its points are drawn.
        for (QLegendMarker* m : d->Chart->legend()->markers(xy)) {
            if (m->brush().color() != color)
                m->setBrush(color);
        }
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
    d->Bars->Bars = std::move(barsShown);

    // Titles, ranges and colours.
    chart->setTitle(titleHtml(Title, SubTitle));
    d->LeftAxis->setTitleText(LeftTitle);
    d->RightAxis->setTitleText(RightTitle);
    d->BottomAxis->setTitleText(BottomTitle);
    d->LeftAxis->setRange(d->ShownLeft.Min, d->ShownLeft.Max);
    d->RightAxis->setRange(d->ShownRight.Min, d->ShownRight.Max);
    d->RightAxis->setVisible(rightUsed);

    QCategoryAxis* bx = d->BottomAxis;
    if (bx->labelsAngle() != -BottomLabelsAngle)
        bx->setLabelsAngle(-BottomLabelsAngle);
    QList<std::pair<QString, double>> wanted;
    bottomLabels(wanted);

    // The labels are put in again only when they changed: each change lays the chart out anew.
    QList<std::pair<QString, double>> current;
    for (const QString& label : bx->categoriesLabels())
        current.append({label, bx->endValue(label)});
    // The first label's space reaches back past the axis' start, so it is not shortened either.
    const double start = wanted.isEmpty() ? d->ShownBottom.Min
                                          : std::min(d->ShownBottom.Min, wanted.front().second - (d->ShownBottom.Max - d->ShownBottom.Min));
    if (current != wanted || bx->startValue() != start) {
        for (const QString& label : bx->categoriesLabels())
            bx->remove(label);
        bx->setStartValue(start);
        for (const auto& [label, x] : wanted)
            bx->append(label, x);
    }
    if (bx->min() != d->ShownBottom.Min || bx->max() != d->ShownBottom.Max)
        bx->setRange(d->ShownBottom.Min, d->ShownBottom.Max);

    fitLegend();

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

void TChart::fitLegend()
{
    // The legend lists every shown series: where its rows would not fit the
    // chart's height at the window's font, the font shrinks (to 6 pixels at
    // least). This is a first guess from the row count, made again only when
    // the rows or the chart's size change; the layout corrects it.
    QLegend* legend = d->Chart->legend();
    int rows = 0;
    for (const auto& s : m_series)
        rows += s->m_shown ? 1 : 0;
    const QSize size = d->Chart->size().toSize();
    if (rows == d->LegendRowsFitted && size == d->LegendSizeFitted)
        return;
    d->LegendRowsFitted = rows;
    d->LegendSizeFitted = size;
    QFont font = d->Chart->font();
    // A row takes its text's height and about 9 pixels of the legend's padding;
    // the legend has the chart's height less the title and the margins.
    const double room = std::max(0.0, d->Chart->size().height() - 85.0);
    const auto fits = [&](const QFont& f) { return rows * (QFontMetrics(f).height() + 9) <= room; };
    if (rows > 0 && !fits(font)) {
        int pixels = QFontMetrics(font).height();
        do {
            font.setPixelSize(--pixels);
        } while (pixels > 6 && !fits(font));
    }
    if (legend->font() != font)
        legend->setFont(font);
}

QColor TChart::shownColor(int index) const
{
    if (index < 0 || index >= seriesCount())
        return {};
    const auto* shown = static_cast<const QAbstractSeries*>(m_series[size_t(index)]->m_shown);
    if (const auto* xy = qobject_cast<const QXYSeries*>(shown))
        return xy->color();
    return {};
}

QList<std::pair<QString, double>> TChart::shownBottomLabels() const
{
    QList<std::pair<QString, double>> out;
    for (const QString& label : d->BottomAxis->categoriesLabels())
        out.append({label, d->BottomAxis->endValue(label)});
    return out;
}

QStringList TChart::drawnBottomLabels() const
{
    const QRectF plot = d->Chart->mapRectToScene(d->Chart->plotArea());
    const QString title = d->BottomAxis->titleText();
    std::vector<std::pair<double, QString>> found;
    for (const QGraphicsItem* item : d->Chart->scene()->items()) {
        const auto* text = qgraphicsitem_cast<const QGraphicsTextItem*>(item);
        if (!text || !text->isVisible())
            continue;
        // Under the plot, across its width, and not the axis's title.
        const QRectF r = text->sceneBoundingRect();
        const QString plain = text->toPlainText();
        if (r.top() < plot.bottom() || r.center().x() < plot.left() - 1 || r.center().x() > plot.right() + 1
            || plain.isEmpty() || plain == title)
            continue;
        found.push_back({r.center().x(), plain});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList out;
    for (const auto& [x, plain] : found)
        out << plain;
    return out;
}

int TChart::shownBottomLabelsAngle() const
{
    return -d->BottomAxis->labelsAngle();
}

const std::vector<TShownBar>& TChart::shownBars() const
{
    return d->Bars->Bars;
}

QList<QRect> TChart::shownLegendRows() const
{
    QList<QRect> out;
    QLegend* legend = d->Chart->legend();
    for (const QRectF& r : d->legendRows())
        out.append(d->View->mapFromScene(legend->mapRectToScene(r)).boundingRect());
    return out;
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
    // The row nearest the mouse as the legend laid the rows out; an even split
    // of the box where the layout's rows are not the markers'.
    int row = -1;
    const QList<QRect> laidOut = shownLegendRows();
    if (laidOut.size() == rows) {
        int nearest = std::numeric_limits<int>::max();
        for (int r = 0; r < rows; ++r) {
            const int distance = std::abs(pos.y() - laidOut[r].center().y());
            if (distance < nearest) {
                nearest = distance;
                row = r;
            }
        }
    } else {
        row = LegendRow(pos.y(), box.top(), box.height(), rows);
    }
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
