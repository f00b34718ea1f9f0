// The graph window's series styled per car, and the chart answering the mouse:
// highlight from the legend or the plot, the per-car style menu, and
// Shift+wheel zoom of the value axis.

#include "analysis/GraphAnalysis.h"

#include "analysis/GraphRefresh.h"
#include "analysis/calc/GraphCalc.h"
#include "analysis/calc/SeriesStyle.h"
#include "model/CarPicture.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QHash>
#include <QImage>
#include <QMenu>

#include <utility>

namespace {

// Copies the palette into the plain vector that graph::SeriesColorOf takes. It is built anew on
// every call, so a changed palette reaches the next series that is styled.
std::vector<int32_t> graphColors()
{
    std::vector<int32_t> out;
    for (const int32_t c : std::as_const(GraphColors))
        out.push_back(c);
    return out;
}

void setColor(graph::TChartSeries& s, const TCompetitorInfo& car, bool fastLine)
{
    const std::vector<int32_t> colors = graphColors();
    // SeriesColorOf may give no colour at all; the series then keeps the one it already has.
    if (const std::optional<TColor> c = graph::SeriesColorOf(car, colors, DefaultCarColor, fastLine))
        s.Color = *c;
}

// The car a series title names (before its first "-", trimmed); null when unknown.
const TCompetitorInfo* carOfTitle(const QString& title)
{
    // With a title of "12-Lap 5" the dash stands at 2 and the car is "12"; a title without a dash
    // is taken whole, and one that starts with a dash names no car.
    const qsizetype dash = title.indexOf(u'-');
    const QString car = (dash >= 0 ? title.left(dash) : title).trimmed();
    if (car.isEmpty())
        return nullptr;
    const int32_t i = FindOrAddCompetitor(car, -1, false);
    // The pointer leads into the live list itself, so it is for immediate use and must not be kept
    // across a change of that list.
    return LiveCompetitors.isValidIndex(i) ? &std::as_const(LiveCompetitors)[i] : nullptr;
}

// The car's number picture as an image, decoded once per picture file.
QImage pictureOf(const TCarPicture& picture)
{
    static QHash<QString, QImage> made;
    // The key joins file name, byte count and dimensions, for instance "12.jpg|2048|40x20", so a
    // picture that comes back under the same name with another size is decoded again.
    const QString key = picture.fileName() + u'|' + QString::number(picture.fileData().size()) + u'|'
        + QString::number(picture.width()) + u'x' + QString::number(picture.height());
    if (auto it = made.constFind(key); it != made.constEnd())
        return *it;
    QImage img;
    if (picture.kind() == TCarPicture::Kind::Jpeg) {
        // The pixels are packed at three bytes each with no padding at the row end: a width of 41
        // gives rows of 123 bytes. QImage would otherwise expect rows aligned to four bytes, so
        // the stride has to be passed along.
        const qsizetype stride = qsizetype(picture.width()) * 3;
        // The buffer must hold every row before QImage reads from it; a shorter one leaves the
        // image null. QImage only wraps foreign memory, and the copy() gives the cached image
        // pixels of its own that outlive the picture.
        if (picture.width() > 0 && picture.height() > 0 && picture.pixels().size() >= stride * picture.height())
            img = QImage(reinterpret_cast<const uchar*>(picture.pixels().constData()), picture.width(), picture.height(),
                         stride, QImage::Format_RGB888)
                      .copy();
    } else if (!picture.isNull()) {
        img = QImage::fromData(picture.fileData());
    }
    // A null result is stored too, so a picture that cannot be decoded is tried once and not on
    // every pass.
    made.insert(key, img);
    return img;
}

// With "Use CarNumber images" checked, the live car's picture; else none.
QImage carPicture(const TfrmGraphAnalysis& w, const TCompetitorInfo& car)
{
    if (!w.menus().checked("mnuUseCarNumberImages") || car.CarNumber.isEmpty())
        return {};
    // The live record owns the picture; a copy's reference may be stale.
    const int32_t i = FindOrAddCompetitor(car.CarNumber, -1, false);
    if (!LiveCompetitors.isValidIndex(i))
        return {};
    const TCarPicture* picture = std::as_const(LiveCompetitors)[i].CarBitmap;
    return picture && !picture->isNull() ? pictureOf(*picture) : QImage();
}

} // namespace

// Styles a line series for a car. Settings in the creation block are applied once; those below it
// are applied on every call, so a change of colour, point size, shape or picture reaches a series
// kept from an earlier pass.
graph::TChartSeries& TfrmGraphAnalysis::PrepareLineSeries(const TCompetitorInfo& car, graph::TChartSeries* series)
{
    graph::TChart& chart = *dbcLapTimes;
    if (!series) {
        series = &chart.addSeries(graph::TSeriesKind::Line);
        series->PointsVisible = true;
        series->Axis = graph::TAxisSide::Left;
        // Transparency is all or nothing: a window line width of 0 gives 100, which leaves the
        // points without a visible line.
        series->Transparency = GraphLineWidth > 0 ? 0 : 100;
        // The width is set at creation only, so this method does not undo the width
        // HighlightSeries gave a kept series. A negative car value means the car has none of its
        // own and the window's applies.
        series->LineWidth = car.GraphWidth >= 0 ? car.GraphWidth : GraphLineWidth;
    }
    setColor(*series, car, false);
    series->PointSize = car.GraphSize >= 0 ? car.GraphSize : GraphPointSize;
    series->Picture = carPicture(*this, car);
    // A number picture needs the rectangle as its point shape, so it takes precedence over the
    // car's own shape.
    if (!series->Picture.isNull())
        series->PointStyle = int(graph::TPointStyle::Rectangle);
    else
        series->PointStyle = int(car.GraphShape >= 0 ? graph::PointStyleForShape(car.GraphShape)
                                                     : graph::PointStyleForIndex(chart.seriesCount()));
    return *series;
}

// Unlike the line kind, the width is set on every call, so a highlighted fast line returns to its
// normal width when it is next prepared. The points stay hidden.
graph::TChartSeries& TfrmGraphAnalysis::PrepareFastLineSeries(const TCompetitorInfo& car, graph::TChartSeries* series)
{
    if (!series) {
        series = &dbcLapTimes->addSeries(graph::TSeriesKind::FastLine);
        series->PointsVisible = false;
        series->Axis = graph::TAxisSide::Left;
        series->Transparency = GraphLineWidth > 0 ? 0 : 100;
    }
    setColor(*series, car, true);
    series->LineWidth = car.GraphWidth >= 0 ? car.GraphWidth : GraphLineWidth;
    return *series;
}

// The window's width is given at creation, and a car's own width replaces it on every call. With a
// car value of -1 a kept series holds on to the width it has.
graph::TChartSeries& TfrmGraphAnalysis::PrepareBarSeries(const TCompetitorInfo& car, graph::TChartSeries* series)
{
    if (!series) {
        series = &dbcLapTimes->addSeries(graph::TSeriesKind::Bar);
        series->LineWidth = GraphLineWidth;
        series->Axis = graph::TAxisSide::Left;
        series->Transparency = GraphLineWidth > 0 ? 0 : 100;
    }
    setColor(*series, car, false);
    if (car.GraphWidth >= 0)
        series->LineWidth = car.GraphWidth;
    return *series;
}

graph::TChartSeries& TfrmGraphAnalysis::PreparePointSeries(const TCompetitorInfo& car, graph::TChartSeries* series)
{
    if (!series) {
        // Counted before the series is added, so the first series of an empty chart takes the
        // style of index 0.
        const int before = dbcLapTimes->seriesCount();
        series = &dbcLapTimes->addSeries(graph::TSeriesKind::Point);
        series->PointStyle = int(graph::PointStyleForIndex(before));
        series->PointsVisible = true;
        series->PointSize = GraphPointSize;
        series->LineWidth = GraphLineWidth;
        series->Axis = graph::TAxisSide::Left;
        series->Transparency = GraphLineWidth > 0 ? 0 : 100;
    }
    setColor(*series, car, false);
    if (car.GraphSize >= 0)
        series->PointSize = car.GraphSize;
    if (car.GraphWidth >= 0)
        series->LineWidth = car.GraphWidth;
    if (car.GraphShape >= 0)
        series->PointStyle = int(graph::PointStyleForShape(car.GraphShape));
    // The picture comes after the car's shape on purpose: the rectangle must be the last style
    // written, or a car with both would lose the frame for its picture.
    series->Picture = carPicture(*this, car);
    if (!series->Picture.isNull())
        series->PointStyle = int(graph::TPointStyle::Rectangle);
    return *series;
}

// Gives the series at the counter, styled for the car and emptied, and moves the counter on. The
// caller only has to fill and title it; a skipped car must not call this, since each call uses up
// one series.
graph::TChartSeries& NextCarSeries(TRefreshContext& ctx, graph::TSeriesKind kind, const TCompetitorInfo& car)
{
    graph::TChart& c = ctx.Chart;
    // BeginBuilder leaves no series of another kind; should one stand here all the same, it goes.
    while (ctx.SeriesCounter < c.seriesCount() && c.series(ctx.SeriesCounter).kind() != kind)
        c.removeSeries(ctx.SeriesCounter);
    // When the counter has reached the end, null makes the Prepare method append a series. That
    // new one then stands exactly at the counter, because removals above stop only at a matching
    // kind or at the end.
    graph::TChartSeries* there = ctx.SeriesCounter < c.seriesCount() ? &c.series(ctx.SeriesCounter) : nullptr;
    TfrmGraphAnalysis& w = ctx.Window;
    graph::TChartSeries* s = nullptr;
    switch (kind) {
    case graph::TSeriesKind::Line:
        s = &w.PrepareLineSeries(car, there);
        break;
    case graph::TSeriesKind::FastLine:
        s = &w.PrepareFastLineSeries(car, there);
        break;
    case graph::TSeriesKind::Bar:
        s = &w.PrepareBarSeries(car, there);
        break;
    case graph::TSeriesKind::Point:
        s = &w.PreparePointSeries(car, there);
        break;
    }
    ++ctx.SeriesCounter;
    // Last pass's points go, while the object and its style stay, which is what lets a series
    // persist from pass to pass.
    s->clear();
    return *s;
}

// ---- highlight -----------------------------------------------------------------------------

void TfrmGraphAnalysis::HighlightSeries(int index, Qt::KeyboardModifiers modifiers, bool fromLegend, int point)
{
    // A plain click first puts the other series back to normal and then marks the clicked one.
    // With Shift nothing is put back, so several series can be highlighted, and a second Shift
    // click on the same one takes its mark away.
    graph::TChart& chart = *dbcLapTimes;
    if (index < 0 || index >= chart.seriesCount())
        return;
    // This width is also the sign by which a Shift click recognises a highlighted series: with a
    // window width of 1, a series at 4 counts as highlighted.
    const int highlight = 4 * GraphLineWidth;
    const auto defaultSize = [this](const TCompetitorInfo* car) {
        return car && car->GraphSize >= 0 ? car->GraphSize : GraphPointSize;
    };
    if (!(modifiers & Qt::ShiftModifier)) {
        for (int i = 0; i < chart.seriesCount(); ++i) {
            graph::TChartSeries& s = chart.series(i);
            const TCompetitorInfo* car = carOfTitle(s.Title);
            // Widths of 0 or 1 are left alone, as they need no putting back.
            if (s.LineWidth > 1) {
                // The car's own width goes first. Otherwise a title such as "12-34" gets twice the
                // window's width, while "12-Lap 3" and a plain "12" get the single one.
                if (car && car->GraphWidth >= 0)
                    s.LineWidth = car->GraphWidth;
                else if (s.Title.contains(u'-') && !s.Title.contains(QLatin1String("-Lap")))
                    s.LineWidth = 2 * GraphLineWidth;
                else
                    s.LineWidth = GraphLineWidth;
            }
            if (s.kind() == graph::TSeriesKind::Line)
                s.PointSize = defaultSize(car);
        }
    }
    graph::TChartSeries& clicked = chart.series(index);
    if ((modifiers & Qt::ShiftModifier) && clicked.LineWidth == highlight) {
        clicked.LineWidth = GraphLineWidth;
        if (clicked.kind() == graph::TSeriesKind::Line)
            clicked.PointSize = defaultSize(carOfTitle(clicked.Title));
        HighlightedSeriesTitle.clear();
        dbcLapTimes->setToolTip(QString());
    } else {
        clicked.LineWidth = highlight;
        if (clicked.kind() == graph::TSeriesKind::Line)
            clicked.PointSize = 2 * GraphPointSize;
        // editCar finds its car through this title, so it has to be set before the style menu is
        // used.
        HighlightedSeriesTitle = clicked.Title;
        QString hint = QStringLiteral("#") + clicked.Title;
        // A legend click has no point and passes -1, so the hint is just "#12"; a click on a point
        // of the plot adds its values, as in "#12 (5,3)". The index is checked against the points
        // the series holds now.
        if (!fromLegend && point >= 0 && size_t(point) < clicked.Points.size()) {
            const graph::TChartPoint& p = clicked.Points[size_t(point)];
            hint += QStringLiteral(" (") + popups::GeneralText(p.X) + QLatin1Char(',') + popups::GeneralText(p.Y)
                + QLatin1Char(')');
        }
        dbcLapTimes->setToolTip(hint);
    }
    chart.repaintChart();
}

// Control opens the chart editor and leaves the highlight as it is; otherwise the click
// highlights, and with the right button also opens the car style menu.
void TfrmGraphAnalysis::chartLegendClicked(int series, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & Qt::ControlModifier) {
        showChartEditor();
        return;
    }
    if (dbcLapTimes->seriesCount() < 2)
        return;
    // Highlighting comes before the menu, because the menu's commands work on the highlighted
    // title.
    HighlightSeries(series, modifiers, true, -1);
    // A right click on the legend offers the car's own style until the next click.
    m_editCarMenu = button == Qt::RightButton;
    if (m_editCarMenu)
        ppmEditCar->popup(QCursor::pos());
}

// Zooms the left axis around the mouse position while Shift is held. Without Shift neither the
// axis nor the taken flag is touched, so the chart handles the wheel itself.
void TfrmGraphAnalysis::chartWheel(double y, bool forward, Qt::KeyboardModifiers modifiers, bool* taken)
{
    if (!(modifiers & Qt::ShiftModifier))
        return; // the wheel is the chart's own
    const QRectF plot = dbcLapTimes->plotArea();
    // The range on screen is the starting point, not the stored limits, which say nothing about
    // the view while the axis is automatic.
    const graph::TAxisRange now = dbcLapTimes->shownRange(graph::TAxisSide::Left);
    const graph::TRange z = graph::ZoomAround({now.Min, now.Max}, y, plot.top(), plot.height(), forward);
    graph::TAxisRange& left = dbcLapTimes->Left;
    // Both ends must leave automatic mode, or the repaint would compute them from the data again
    // and the zoom would be lost.
    left.AutomaticMin = false;
    left.AutomaticMax = false;
    left.Min = z.Min;
    left.Max = z.Max;
    // Pausing makes RefreshChart turn away the timer's ticks, so the zoomed telemetry view stays
    // until the user resumes or gives a command.
    if (m_menu.checked("mnuTelemetry"))
        m_menu.setChecked("mnuPause", true);
    dbcLapTimes->repaintChart();
    if (taken)
        *taken = true;
}

// ---- the car's own style -------------------------------------------------------------------

namespace {

// The car of the highlighted series: before its first blank, then before its first "-".
QString editedCar(const QString& title)
{
    QString car = title;
    // Cutting at the blank and then at the dash leaves what precedes whichever comes first:
    // "12-Lap 5" becomes "12-Lap" and then "12". carOfTitle cuts at the dash alone and would keep
    // a blank inside the name.
    if (const qsizetype blank = car.indexOf(u' '); blank >= 0)
        car = car.left(blank);
    if (const qsizetype dash = car.indexOf(u'-'); dash >= 0)
        car = car.left(dash);
    return car;
}

} // namespace

// Changes one style value of the highlighted car in the live list, saves it and redraws. The
// argument must lie in 0 to 3, since it also indexes the prompt tables. With no highlighted
// series, or one that names no known car, nothing happens.
void TfrmGraphAnalysis::editCar(int what)
{
    const QString number = editedCar(HighlightedSeriesTitle);
    const int32_t i = FindOrAddCompetitor(number, -1, false);
    if (number.isEmpty() || !LiveCompetitors.isValidIndex(i))
        return;
    TCompetitorInfo& car = LiveCompetitors[i];
    if (what == 0) {
        std::optional<TColor> chosen;
        // A dialog function set in PopupDialogs takes the place of the built-in colour dialog;
        // either way, no choice means no change.
        if (popups::PopupDialogs().ChooseColor)
            chosen = popups::PopupDialogs().ChooseColor(QString(), car.GraphColor);
        else
            chosen = popups::AskColor(this, car.GraphColor);
        if (!chosen)
            return;
        car.GraphColor = *chosen;
    } else {
        // The rows follow the values of the argument; the empty first one fills the place of the
        // colour, which is handled above. A new style value needs its row in both tables and its
        // case in the field choice below.
        static const char* const kTitles[] = {"", " line width.", " Point Shape.", " Point Size."};
        static const char* const kPrompts[] = {"", "Enter Line Width. Enter -1 to use default.",
                                               "Enter Point Shape. Enter -1 to use default.",
                                               "Enter Point Size. Enter -1 to use default."};
        int32_t& field = what == 1 ? car.GraphWidth : what == 2 ? car.GraphShape : car.GraphSize;
        const std::optional<QString> answer =
            popups::AskText(this, QStringLiteral("Set Car #") + number + QLatin1String(kTitles[what]),
                            QLatin1String(kPrompts[what]), QString::number(field));
        int32_t v = 0;
        if (!answer || !TryParseInt32(answer->trimmed(), v))
            return; // cancelled or no integer: nothing changes
        // -1 is stored as entered: the Prepare methods take any negative value as "use the
        // window's setting".
        field = v;
    }
    SaveCarColors(car);
    // The menu serves as sender, which is neither null nor the timer, so the pass runs even while
    // the chart is paused.
    RefreshChart(ppmEditCar);
}

// ---- caution bands and the "now" marker ----------------------------------------------------

namespace {

// The flag letter of a car's lap, empty when it has none.
QString lapFlag(const TCompetitorInfo& car, int lap)
{
    const auto& laps = std::as_const(car.LapTimes);
    // Searched from the end, so when a lap is recorded twice the later entry decides.
    for (int k = laps.length() - 1; k >= 0; --k) {
        if (laps[k].Lap == lap)
            return laps[k].TrackStatus;
    }
    return {};
}

} // namespace

// Rebuilds bands and marker from nothing at each call. On a time axis the bands run between the
// leader's lap ends in days; on other axes they are found lap by lap over the visible range. The
// marker follows its own conditions and can appear without bands.
void TfrmGraphAnalysis::LapStatusColor(graph::TChart& c)
{
    c.Bands.clear();
    c.MarkerShown = false;
    const bool race = LiveSessionInfo.RunType.toUpper() == QLatin1String("R");
    const QAction* lapStatus = m_menu.item("mnuLapStatus");
    const QAction* lsp = m_menu.item("mnuvsLSP");
    // Visibility is tested along with the check mark because an item hidden for the current chart
    // type can still be checked. Gap analysis overrides the three exclusions that follow it.
    const bool bands = lapStatus && lapStatus->isVisible() && lapStatus->isChecked() && race
        && (m_menu.checked("mnuGapAnalysis")
            || !(m_menu.checked("mnuSortByLapTimes") || m_menu.checked("mnuExcludeTow") || (lsp && lsp->isVisible() && lsp->isChecked())));
    const ArrayOfCompetitors& cars = DisplayCompetitors;
    const TCompetitorInfo* own = cars.isValidIndex(OwnCarIndex) ? &std::as_const(cars)[OwnCarIndex] : nullptr;
    const bool timeOfDay = m_menu.checked("mnuvsTimeOfDay");
    if (bands && (timeOfDay || m_menu.checked("mnuvsElapsedTime"))) {
        // The leader of each lap (place 1) and the end of that lap in days.
        const TLapOrder& order = LapOrder;
        // Stored times count in milliseconds times the resolution. With a resolution of 10, a day
        // is 864,000,000 units and an elapsed time of 36,000,000 lands at about 0.0417, one hour.
        // The lower bound of 1 keeps a resolution of 0 from dividing by zero.
        const double perDay = 86400000.0 * std::max(1, int(DisplaySessionInfo.TimeResolution));
        const double start = timeOfDay ? double(DisplaySessionInfo.StartTime) : 0.0;
        const auto leader = [&](int lap) -> const TLapInfo* {
            // Place 1 sits at index 1, so a lap needs at least two entries before it has a leader.
            if (!order.isValidIndex(lap) || std::as_const(order)[lap].length() < 2)
                return nullptr;
            return &std::as_const(order)[lap][1];
        };
        const auto leaderX = [&](int lap) -> std::optional<double> {
            const TLapInfo* p = leader(lap);
            if (!p)
                return std::nullopt;
            return (double(p->ElapsedTime) + start) / perDay;
        };
        const auto caution = [&](int lap) {
            const TLapInfo* p = leader(lap);
            return p && p->TrackStatus == QLatin1String("Y");
        };
        for (const graph::TBand& b : graph::TimeBands(int(order.length()), leaderX, caution))
            c.Bands.push_back({b.From, b.To});
    } else if (bands) {
        // Only laps inside the range on screen matter here, so the bands are worked out from it
        // and not from the length of the lap order.
        const graph::TAxisRange r = c.shownBottomRange();
        const TLapOrder& order = LapOrder;
        // The reference car's own flag for the lap decides when it has one. Otherwise the first
        // place of its class stands in, for example the second entry when the classes run 2, 1, 3
        // and the car is in class 1. Without a reference car the lap's leader is used.
        const auto caution = [&](int lap) {
            if (own) {
                const QString mine = lapFlag(*own, lap);
                if (!mine.isEmpty())
                    return mine.startsWith(u'Y');
            }
            if (!order.isValidIndex(lap))
                return false;
            const DynArray<TLapInfo>& places = std::as_const(order)[lap];
            const TLapInfo* pick = nullptr;
            for (const TLapInfo& p : places) {
                if (p.CarNumber.isEmpty())
                    continue;
                if (!own) {
                    pick = &p; // the leader of the lap
                    break;
                }
                const int32_t i = FindOrAddCompetitor(p.CarNumber, -1, false);
                pick = &p; // the last place when none is of the reference car's class
                if (cars.isValidIndex(i) && std::as_const(cars)[i].ClassNr == own->ClassNr)
                    break;
            }
            if (!pick)
                return false;
            return own ? pick->TrackStatus.startsWith(u'Y') : pick->TrackStatus == QLatin1String("Y");
        };
        for (const graph::TBand& b : graph::LapBands(r.Min, r.Max, caution))
            c.Bands.push_back({b.From, b.To});
    }
    if (ExtrapolateLaps > 0 && race && m_menu.checked("mnuExtrapolateLaps") && m_menu.checked("mnuGapAnalysis")) {
        const TSessionInfo& s = DisplaySessionInfo;
        const int resolution = std::max(1, int(s.TimeResolution));
        c.MarkerShown = true;
        // The marker must be in the unit of the axis: days on both time axes, laps otherwise. With
        // a resolution of 10, a crossing time of 432,000,000 gives 0.5, which is noon.
        // ElapsedSeconds is already in seconds and is divided by 86400 alone.
        if (m_menu.checked("mnuvsTimeOfDay"))
            c.MarkerX = own ? double(own->LastCrossingTime) / 86400000.0 / resolution
                            : double(s.TODTicks) / 86400000.0 / resolution;
        else if (m_menu.checked("mnuvsElapsedTime"))
            c.MarkerX = own ? double(own->ElapsedTime) / 86400000.0 / resolution : s.ElapsedSeconds / 86400.0;
        else
            c.MarkerX = own ? own->Laps : s.LeaderLap - 1;
    }
}

// A click on the left axis goes to the Set Min/Max command; one on the bottom axis asks for its
// two ends in turn, as laps or as times.
void TfrmGraphAnalysis::dbcLapTimesClickAxis(bool bottom)
{
    if (!bottom) {
        SetMinMax();
        return;
    }
    graph::TAxisRange& axis = dbcLapTimes->Bottom;
    // The axis is made automatic and repainted before its range is read, so the prompts offer the
    // full extent of the data and not a range set earlier.
    axis.setAutomatic(true);
    dbcLapTimes->repaintChart();
    const graph::TAxisRange now = dbcLapTimes->shownBottomRange();
    const bool laps = m_menu.checked("mnuVsLap");
    const QString word = laps ? QStringLiteral("Lap") : QStringLiteral("Time");
    // This and the reader below are a pair: the axis counts in days and the text in seconds, so
    // 0.5 is shown as the time for 43200 seconds and divided by 86400 on the way back. Laps pass
    // through unscaled.
    const auto show = [laps](double v) { return laps ? popups::GeneralText(v) : FormatTimeValue(false, 3, v * 86400); };
    const auto read = [laps](const QString& t) -> std::optional<double> {
        if (laps)
            return popups::ReadNumber(t);
        bool ok = false;
        const double v = ParseTimeText(t, &ok);
        return ok ? std::optional<double>(v / 86400) : std::nullopt;
    };
    const std::optional<QString> a = popups::AskText(this, QStringLiteral("Minimum ") + word + QStringLiteral(" to Display"),
                                                     QStringLiteral("Minimum ") + word + QStringLiteral(" to Display (<")
                                                         + show(now.Max) + QLatin1Char(')'),
                                                     show(now.Min));
    // A cancelled prompt counts as the value it offered, so the second question still follows.
    // Text that cannot be read ends the command, with the axis left automatic.
    const std::optional<double> min = read(a.value_or(show(now.Min)));
    if (!min)
        return;
    const std::optional<QString> b = popups::AskText(this, QStringLiteral("Maximum ") + word + QStringLiteral(" to Display"),
                                                     QStringLiteral("Maximum ") + word + QStringLiteral(" to Display (>")
                                                         + show(*min) + QLatin1Char(')'),
                                                     show(now.Max));
    const std::optional<double> max = read(b.value_or(show(now.Max)));
    if (!max)
        return;
    // Zero, or a start past the end of the data, asks for the automatic minimum. On laps 1 to 50,
    // an answer of 10 fixes the start at 10, while 60 leaves it automatic.
    if (*min == 0 || *min > now.Max) {
        axis.AutomaticMin = true;
        m_menu.setChecked("mnuLockScale", false);
    } else {
        m_menu.setChecked("mnuLockScale", true);
        axis.AutomaticMin = false;
        axis.Min = *min;
    }
    if (*max == 0 || *max > now.Max) {
        axis.AutomaticMax = true;
        m_menu.setChecked("mnuLockScale", false);
    } else {
        m_menu.setChecked("mnuLockScale", true);
        axis.AutomaticMax = false;
        axis.Max = *max;
    }
    dbcLapTimes->repaintChart();
}

// Asks for the lap time the gap chart compares with, and only acts while that chart runs against
// an average lap.
void TfrmGraphAnalysis::dbcLapTimesClickTitle()
{
    if (!m_menu.checked("mnuGapAnalysis") || !m_menu.checked("mnuvsAverageLap"))
        return;
    const int resolution = std::max(1, int(LiveSessionInfo.TimeResolution));
    // The value is kept in milliseconds times the resolution: 835,000 with a resolution of 10 is
    // offered as 83.5 seconds. Anything under one second is offered as 0.
    double seconds = double(UserAverageLapTime) / 1000.0 / resolution;
    if (seconds < 1)
        seconds = 0;
    const std::optional<QString> a = popups::AskText(this, QStringLiteral("Set Average Laptime"),
                                                     QStringLiteral("Average Laptime to use. Enter 0 to reset."),
                                                     FormatFixedSeconds(seconds, 6, TimeDecimals()));
    double v = 0;
    const bool ok = a && TryParseDouble(*a, v);
    // Written only for a readable number; cancelling or mistyping keeps the former value. An entry
    // of 0 stores 0, the reset named in the prompt.
    if (ok)
        UserAverageLapTime = int32_t(RoundHalfEven(v * 1000 * resolution));
    // The menu item as sender lets the pass run while paused. It runs whatever the answer was, and
    // before the message about an unreadable number.
    RefreshChart(m_menu.item("mnuvsAverageLap"));
    if (a && !ok)
        lv::ShowMessage(QStringLiteral("'") + *a + QStringLiteral("' is not a valid floating point value"),
                        lv::MessageKind::Error, this);
}
