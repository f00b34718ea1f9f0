#include "analysis/Chart.h"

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
};

namespace {

class TDoubleClickFilter : public QObject {
public:
    TDoubleClickFilter(TChart* chart) : QObject(chart), m_chart(chart) {}
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::MouseButtonDblClick)
            Q_EMIT m_chart->doubleClicked();
        return QObject::eventFilter(o, e);
    }

private:
    TChart* m_chart;
};

} // namespace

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
    d->View = new QChartView(d->Chart, this);
    d->View->setRenderHint(QPainter::Antialiasing, false);
    d->View->viewport()->installEventFilter(new TDoubleClickFilter(this));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(d->View);
    Title = QStringLiteral("Lap Times");
}

TChart::~TChart()
{
    // The Qt series belong to the chart, which the view deletes.
    for (auto& s : m_series)
        s->m_shown = nullptr;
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
    TChartSeries& s = *m_series[size_t(index)];
    if (auto* shown = static_cast<QAbstractSeries*>(s.m_shown)) {
        d->Chart->removeSeries(shown);
        delete shown;
    }
    m_series.erase(m_series.begin() + index);
    if (AutoRepaint)
        repaintChart();
}

TChartSeries& TChart::replaceSeries(int index, TSeriesKind kind)
{
    // The series from here on are handed to the display again, so the legend keeps their order.
    for (size_t i = size_t(index); i < m_series.size(); ++i) {
        if (auto* shown = static_cast<QAbstractSeries*>(m_series[i]->m_shown)) {
            d->Chart->removeSeries(shown);
            delete shown;
            m_series[i]->m_shown = nullptr;
        }
    }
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
            set->remove(0, set->count());
            QList<qreal> values;
            values.reserve(qsizetype(s.Points.size()));
            for (const TChartPoint& p : s.Points)
                values << p.Y;
            set->append(values);
            continue;
        }
        auto* xy = static_cast<QXYSeries*>(shown);
        QPen pen(s.LineVisible ? color : QColor(Qt::transparent));
        pen.setWidth(std::max(0, s.LineWidth));
        xy->setPen(pen);
        xy->setColor(s.LineVisible ? color : QColor(Qt::transparent));
        xy->setMarkerSize(std::max(1, s.PointSize * 2));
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
        xy->replace(points);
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
    for (const QString& label : bx->categoriesLabels())
        bx->remove(label);
    bx->setStartValue(d->ShownBottom.Min);
    bx->setRange(d->ShownBottom.Min, d->ShownBottom.Max);
    QSet<QString> used;
    double last = -std::numeric_limits<double>::infinity();
    const auto put = [&](const QString& label, double x) {
        if (x <= last || x < d->ShownBottom.Min || x > d->ShownBottom.Max || used.contains(label))
            return;
        bx->append(label, x);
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
    d->View->viewport()->update();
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
