#pragma once
// The graph window's chart: the one place that talks to Qt Charts. The
// builders fill numbered series of four kinds (line, fast line, bar, point)
// with points that carry a colour and a label; the chart keeps them as plain
// data (read back by the exports and the tests) and hands them to Qt Charts
// in bulk only when it is repainted, once per refresh pass. X values stay in
// days or laps as the builders give them. The bottom axis labels a chart of
// date-time x values with times at its increment, one of lap or section
// numbers with the points' own labels (every series'), and anything else with
// numbers.

#include "util/Colors.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAbstractAxis;
class QPainter;

namespace graph {

// A point colour meaning "the series' own colour".
inline constexpr TColor clSeriesColor = 0x20000000;

enum class TSeriesKind : unsigned char { Line, FastLine, Bar, Point };
enum class TAxisSide : unsigned char { Left, Right };

struct TChartPoint {
    double X = 0;
    double Y = 0;
    TColor Color = clSeriesColor;
    QString Label;
};

class TChart;

class TChartSeries {
public:
    TSeriesKind kind() const { return m_kind; }

    QString Title;
    TColor Color = clBlack;
    int LineWidth = 1;
    int PointSize = 3;
    bool PointsVisible = true;
    bool LineVisible = true;
    // 0 opaque … 100 invisible.
    int Transparency = 0;
    TAxisSide Axis = TAxisSide::Left;
    // A TPointStyle (SeriesStyle.h): the marker drawn at each point.
    int PointStyle = 0;
    bool XDateTime = false;
    // Drawn at every point in place of the style's marker when set (a car's picture).
    QImage Picture;
    std::vector<TChartPoint> Points;

    void clear() { Points.clear(); }
    void add(double x, double y, const QString& label = {}, TColor color = clSeriesColor)
    {
        Points.push_back({x, y, color, label});
    }
    // Every point at once (the refresh passes fill series this way).
    void replace(std::vector<TChartPoint> points) { Points = std::move(points); }

private:
    friend class TChart;
    explicit TChartSeries(TSeriesKind kind) : m_kind(kind) {}
    TSeriesKind m_kind;
    void* m_shown = nullptr; // the Qt Charts series drawing it
    // Point series over it, one per point colour other than its own: they draw
    // those points' markers (a light marker has one colour for every point).
    std::vector<std::pair<TColor, void*>> m_overlays;
};

// One bar as drawn: its span on the bottom axis and its height from 0.
struct TShownBar {
    double X0;
    double X1;
    double Y;
    bool Right;
    QColor Color;
};

struct TAxisRange {
    bool AutomaticMin = true;
    bool AutomaticMax = true;
    double Min = 0;
    double Max = 0;
    bool automatic() const { return AutomaticMin && AutomaticMax; }
    void setAutomatic(bool on) { AutomaticMin = AutomaticMax = on; }
};

class TChart : public QWidget {
    Q_OBJECT

public:
    explicit TChart(QWidget* parent = nullptr);
    ~TChart() override;

    // ---- the series, by position; the same objects from pass to pass
    int seriesCount() const { return int(m_series.size()); }
    TChartSeries& series(int index) { return *m_series.at(size_t(index)); }
    const TChartSeries& series(int index) const { return *m_series.at(size_t(index)); }
    TChartSeries& addSeries(TSeriesKind kind);
    void removeSeries(int index);
    // A new, empty series of `kind` in place of the one at `index`.
    TChartSeries& replaceSeries(int index, TSeriesKind kind);
    void clearSeries();

    // ---- titles and axes
    QString Title;
    QString SubTitle;
    QString LeftTitle;
    QString RightTitle;
    QString BottomTitle;
    TAxisRange Left;
    TAxisRange Right;
    TAxisRange Bottom;
    // How the bottom axis labels date-time x values (a QTime format, "h:mm:ss" when empty).
    QString BottomDateTimeFormat;
    // Degrees counter-clockwise: 45 slants the labels up to the right.
    int BottomLabelsAngle = 0;
    // Between two labels, in x units (days for date-times); 0 picks one. A
    // crowded axis labels every second, fifth, … increment instead.
    double BottomIncrement = 0;
    // Numbers (or times) along the axis in place of the points' own labels.
    bool BottomValueLabels = false;
    void setBottomLabels(const QString& dateTimeFormat, int angle, double increment)
    {
        BottomDateTimeFormat = dateTimeFormat;
        BottomLabelsAngle = angle;
        BottomIncrement = increment;
    }
    TColor BackColor = clWhite;
    TColor TextColor = TColor(0xA28A7E); // RGB(126, 138, 162)
    TColor FrameColor = TColor(0x483226); // RGB(38, 50, 72)
    int LegendColorWidth = 100;
    int LegendSymbolWidth = 20;

    // Painted behind the series, over the plot's full height, in bottom-axis values:
    // yellow caution bands and the black "now" marker with its white outline.
    struct TBandSpan {
        double From;
        double To;
    };
    std::vector<TBandSpan> Bands;
    bool MarkerShown = false;
    double MarkerX = 0;
    // Run at each repaint once the axes' ranges are known: sets Bands and the marker.
    std::function<void(TChart&)> BeforeDrawAxes;

    // While off, changes wait for the next repaint (a refresh pass turns it
    // off from its start to its end).
    bool AutoRepaint = true;
    // Hands the series, titles and axes to the display: one repaint.
    void repaintChart();
    // Repaints so far (tests count them).
    int repaints() const { return m_repaints; }

    // The axes' ranges in force at the last repaint (automatic ones worked out).
    TAxisRange shownRange(TAxisSide side) const;
    TAxisRange shownBottomRange() const;

    // What the display was handed at the last repaint: a series' colour, the
    // bottom axis's labels with their x, its label angle, the bars.
    QColor shownColor(int series) const;
    QList<std::pair<QString, double>> shownBottomLabels() const;
    int shownBottomLabelsAngle() const;
    // The bottom axis's labels as the display drew them (shortened ones with their "…"), left to right.
    QStringList drawnBottomLabels() const;
    const std::vector<TShownBar>& shownBars() const;
    // The legend's rows as laid out, top to bottom, in the chart's pixels.
    QList<QRect> shownLegendRows() const;

    QImage image();
    void print(QPainter& painter, const QRect& area);

    // Where the mouse meets the chart, and the legend's box there.
    QWidget* viewport() const;
    QRect legendRect() const;
    // The plotting area, in the chart's own pixels.
    QRectF plotArea() const;
    // The series whose legend row or plotted point is at `pos` (chart pixels); -1 for none.
    int legendSeriesAt(const QPoint& pos) const;
    int seriesPointAt(const QPoint& pos, int* point) const;

Q_SIGNALS:
    void doubleClicked();
    void legendClicked(int series, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void seriesClicked(int series, int point, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // A click on the left or bottom axis, or on the title.
    void axisClicked(graph::TAxisSide side, bool bottom);
    void titleClicked();
    // A click that met neither the legend nor a point.
    void chartClicked(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    // The wheel over the chart: the cursor's height, the direction; true when taken.
    void wheelTurned(double y, bool forward, Qt::KeyboardModifiers modifiers, bool* taken);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void dropShown(TChartSeries& s);
    void showPointColors(TChartSeries& s, QAbstractAxis* yAxis, bool markers);
    struct Impl;
    void fitLegend();
    void bottomLabels(QList<std::pair<QString, double>>& wanted) const;
    std::unique_ptr<Impl> d;
    std::vector<std::unique_ptr<TChartSeries>> m_series;
    int m_repaints = 0;
};

// The bottom axis's own point labels: `points` (x, label) in rising x; a label is left out
// when its x is not past the last one kept, its text was kept already, or its box, `width`
// wide and centred at `left + (x - lo) * pixelsPerUnit`, overlaps the last box kept. The
// indexes kept, in order. The plain form measures every label it reaches.
using TLabelPoints = std::vector<std::pair<double, const QString*>>;
std::vector<size_t> PickPointLabels(const TLabelPoints& points, double lo, double left, double pixelsPerUnit,
                                    const std::function<double(const QString&)>& width);
std::vector<size_t> PickPointLabelsPlain(const TLabelPoints& points, double lo, double left, double pixelsPerUnit,
                                         const std::function<double(const QString&)>& width);

} // namespace graph
