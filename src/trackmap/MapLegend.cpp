/*
 * Works in two steps: LegendLayout turns a plain TLegendInput into a list of placed samples, and
 * UpdateDisplay paints that list into the window's image. UpdateDisplay runs from the window's
 * one-second timer and from draw(); each time it copies style and options from the primary map,
 * takes the car numbers from LegendOrderNumbers and starts from a blank image made by FormResize.
 * The layout touches no widget and measures text through a function it is given. The global
 * frmLegend is set by the start-up creator and cleared by the destructor.
 */
#include "trackmap/MapLegend.h"

#include "shell/PopupLinks.h"
#include "shell/ProgramOptions.h"
#include "shell/ProgramOptions.h"
#include "shell/StartupWindows.h"
#include "model/Globals.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/WindowHelpers.h"
#include "trackmap/CarDrawing.h"
#include "trackmap/CarTracker.h"
#include "util/IniFile.h"
#include "util/NumberText.h"
#include "util/ui/FormState.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

TfrmLegend* frmLegend = nullptr;

namespace {

int roundInt(double value)
{
    return int(RoundHalfEven(value));
}

QColor qcolor(TColor color)
{
    // fromRgba keeps the alpha in the value, which the QColor constructor for a QRgb would ignore.
    return QColor::fromRgba(Color32(color));
}

// The map diamond's proportions: the box grows by Round(0.414 × side / 2) on
// each side and the corners are the middles of the grown box's sides.
QPainterPath diamondPath(const QRect& box)
{
    // For a box of 20 × 20 at (10, 10) the growth is 4.14, rounded to 4, so the box spans 6 to 34
    // and the corners are (20, 6), (34, 20), (20, 34) and (6, 20).
    const int gx = roundInt(0.414 * box.width() / 2);
    const int gy = roundInt(0.414 * box.height() / 2);
    const int x1 = box.x() - gx;
    const int y1 = box.y() - gy;
    const int x2 = box.x() + box.width() + gx;
    const int y2 = box.y() + box.height() + gy;
    const int cx = (x1 + x2) / 2;
    const int cy = (y1 + y2) / 2;
    QPainterPath path(QPointF(cx, y1));
    path.lineTo(x2, cy);
    path.lineTo(cx, y2);
    path.lineTo(x1, cy);
    path.closeSubpath();
    return path;
}

} // namespace

// The weights add up to 256, so the intensity stays on the 0 to 255 scale of the channels. Pure
// yellow gives about 234 and takes black; pure red gives about 61 and takes white.
TColor LegendNumberColor(TColor fill)
{
    const TColor c = ColorToRGB(fill);
    const double intensity = (ColorRed(c) * 61.0 + ColorGreen(c) * 174.0 + ColorBlue(c) * 21.0) / 256.0;
    return intensity > 149 ? clBlack : clWhite;
}

// Places the samples from top to bottom with one running position (x, y), the centre of the next
// sample, in steps of the unit u. When the height runs out, x moves right of the widest text so
// far and y returns to the top. The helpers share x, y, right and number, so the order of the
// calls fixes both the places and the car numbers.
std::vector<TLegendRow> LegendLayout(const TLegendInput& in)
{
    std::vector<TLegendRow> rows;
    const int u = in.Unit;
    const int height = in.Client.height();
    const bool race = in.RunType == QLatin1String("R");
    const TColor rowText = ContrastTextColor(in.BGColor, in.FontColor);
    // Without a measuring function texts count as 0 wide, so the layout still runs, but its
    // columns no longer allow for the text.
    const auto width = [&](const QString& text) { return in.TextWidth ? in.TextWidth(text) : 0; };
    int right = 0; // the largest right end of a row text in the current column
    // Carried from sample to sample: an empty number in the input leaves the previous one in
    // force. "In Pit Lane" sets none and so shows the same number as "On Track".
    QString number;
    const auto car = [&](TLegendShape shape, QRect box, TColor fill, const QString& text, QPoint at) {
        TLegendRow r;
        r.Shape = shape;
        r.Box = box;
        r.Fill = fill;
        r.Outline = LegendNumberColor(fill);
        r.Number = number;
        r.Text = text;
        r.TextAt = at;
        r.TextColor = rowText;
        rows.push_back(r);
        right = std::max(right, at.x() + width(text));
    };
    int x = 2 * u;
    int y = 2 * u;
    const auto textAt = [&] { return QPoint(x + 2 * u, roundInt(y - u / 2.0)); };
    const auto carBox = [&] { return QRect(x - u, y - u, 2 * u, 2 * u); };

    if (race || in.HighlightLeaderInPQ) {
        if (!in.LeaderNumber.isEmpty())
            number = in.LeaderNumber;
        car(TLegendShape::Diamond, QRect(u, u, 2 * u, 2 * u), in.LeaderColor,
            race ? QStringLiteral("Race Leader") : QStringLiteral("Leader"), QPoint(4 * u, roundInt(2 * u - u / 2.0)));
        // The diamond takes the first place, and the next row would be centred at 5u. With u = 12,
        // a window lower than 72 pixels starts a new column at once; otherwise y becomes 60.
        if (height < 6 * u) {
            x = 2 * u + right;
            right = 0;
            y = 2 * u;
        } else {
            x = 2 * u;
            y = 5 * u;
        }
    }
    if (!in.SecondNumber.isEmpty())
        number = in.SecondNumber;
    car(TLegendShape::Circle, carBox(), in.DefaultCarColor, QStringLiteral("On Track"), textAt());

    // Moves on one row and wraps unless 4u remain below its centre. With u = 12 and a height of
    // 150, going from 60 to 96 fits (96 + 48 = 144), but 132 would need 180, so that row goes to
    // the top of a new column. right restarts at 0 to measure the new column alone.
    const auto nextRow = [&] {
        y += 3 * u;
        if (height < y + 4 * u) {
            x = 3 * u + right;
            right = 0;
            y = 2 * u;
        }
    };
    if (!in.HidePitCars) {
        nextRow();
        car(TLegendShape::Circle, carBox(), in.PitColor, QStringLiteral("In Pit Lane"), textAt());
    }
    nextRow();
    if (!in.LastNumber.isEmpty())
        number = in.LastNumber;
    car(TLegendShape::Square, carBox(), in.SlowColor, race ? QStringLiteral("Lapped Cars") : QStringLiteral("Out Lap"),
        textAt());

    // The bars explain the track colours whatever the track status is.
    const int sample = width(QStringLiteral("YELLOW FLAG"));
    // Half the bar's height, about a quarter of the track width in whole numbers: a width of 12
    // gives 6, then 3, so the bar is 6 pixels high.
    const int half = ((in.TrackWidth + 1) / 2) / 2;
    const auto bar = [&](int step, int needed, const QString& text, TColor fill) {
        y += step;
        if (height < y + needed) {
            x = 3 * u + right;
            // Bars do not go through car(), so right is advanced here, to one unit past the end of
            // the new bar. With right 100, u 12 and sample 80, x becomes 136, the bar ends at 228
            // and right becomes 240.
            right += 5 * u + sample;
            y = u;
        }
        TLegendRow r;
        r.Shape = TLegendShape::Bar;
        // Every bar is as wide as the longest caption, "YELLOW FLAG", plus one unit at each end,
        // so the bars line up.
        r.Box = QRect(x - u, y - half, 2 * u + sample, 2 * half);
        r.Fill = fill;
        r.Outline = in.BGColor;
        r.Text = text;
        r.TextAt = QPoint(x + u, y - in.TextHeight / 2);
        r.TextColor = in.LabelColor;
        rows.push_back(r);
    };
    // When the track is coloured by the flag, its sample is green: the brighter lime on a dark
    // background, the darker green on others. Otherwise the map's own track colour is shown.
    const TColor track = in.TrackColorFlag ? (ColorBrightness(in.BGColor) < 50 ? clLime : clGreen) : in.TrackColor;
    // The first bar keeps a full row's distance from the cars and asks for 4u of height; the
    // thinner steps after it ask for only u each.
    bar(3 * u, 4 * u, QStringLiteral("TRACK"), track);
    const int step = roundInt(1.5 * u);
    bar(step, u, QStringLiteral("YELLOW FLAG"), clYellow);
    bar(step, u, QStringLiteral("RED FLAG"), clRed);
    bar(step, u, QStringLiteral("PIT LANE"), in.PitColor);
    return rows;
}

// With only entries 0 and 1 in the order, leader and last are the same car and second is empty. An
// empty order gives three empty texts, since its last entry would be -1. An entry whose index
// names no competitor is empty too.
void LegendOrderNumbers(QString& leader, QString& second, QString& last)
{
    const TArrayOfScoreboard& order = std::as_const(Scoreboards)[0];
    const auto numberAt = [&](int32_t entry) -> QString {
        // Entry 0 of an order is not a position.
        if (entry < 1 || entry >= order.length())
            return {};
        const int32_t index = order[entry].CompetitorIndex;
        return LiveCompetitors.isValidIndex(index) ? std::as_const(LiveCompetitors)[index].CarNumber : QString();
    };
    leader = numberAt(1);
    second = numberAt(2);
    last = numberAt(order.length() - 1);
}

// ---- the window ----------------------------------------------------------------------------

TfrmLegend::TfrmLegend(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmLegend"));
    setWindowTitle(QStringLiteral("Legend"));
    QFont f = QApplication::font();
    f.setPointSize(8);
    setFont(f);
    lv::resizeWindow(this, QSize(635, 337));
    imgLegend = new lv::ImageView(this);
    imgLegend->setObjectName(QStringLiteral("imgLegend"));
    imgLegend->setGeometry(rect());
    connect(imgLegend, &lv::ImageView::doubleClicked, this, [this] { imgLegendDblClick(); });
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { UpdateDisplay(); });
    // The timer runs from creation, also while the window is hidden; UpdateDisplay then returns at
    // once.
    Timer->start();
    FormResize();
    lv::IniFile ini(ProgramSettingsFile());
    // Loaded last, so that a kept layout replaces the default size set above.
    lv::LoadFormState(this, ini);
}

TfrmLegend::~TfrmLegend()
{
    // Cleared only when it points to this window, so destroying another instance leaves the
    // registered one reachable.
    if (frmLegend == this)
        frmLegend = nullptr;
    // Without a settings base name there is no settings file to keep the layout in.
    if (SettingsBaseName.isEmpty())
        return;
    lv::IniFile ini(SettingsFileWithExtension(QStringLiteral(".ini")));
    lv::SaveFormStateToIniFile(this, ini);
}

void TfrmLegend::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Leaves the image blank in the background colour. After a resize the samples are therefore gone
// until the next UpdateDisplay, which calls this itself before it paints.
void TfrmLegend::FormResize()
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, qcolor(Color));
    setPalette(palette);
    imgLegend->setGeometry(rect());
    imgLegend->setPalette(palette);
    // The image takes its new size before the fill, so that the whole new area gets the colour.
    imgLegend->sizeBitmapToWidget();
    imgLegend->bitmap().fill(qcolor(Color));
    imgLegend->update();
}

void TfrmLegend::UpdateDisplay()
{
    // Without a primary map there is nothing to copy, and a hidden window needs no drawing; the
    // next tick tries again.
    if (!frmCarTracker || !isVisible())
        return;
    const TfrmCarTracker& map = *frmCarTracker;
    // Set before FormResize, which fills the window and the image with it.
    Color = map.Style.BGColor;
    const QFont& font = map.Style.CarFont.Font;
    setFont(font);
    FormResize();
    QImage image = imgLegend->bitmap();
    if (image.isNull())
        return;

    const QFontMetrics fm(font);
    TLegendInput in;
    in.Client = imgLegend->size();
    in.TextHeight = fm.height();
    // All distances of the layout follow from the font: a text height of 16 gives a unit of 12, so
    // car samples are 24 pixels wide.
    in.Unit = roundInt(fm.height() * 0.75);
    in.TextWidth = [&fm](const QString& text) { return fm.horizontalAdvance(text); };
    in.RunType = LiveSessionInfo.RunType;
    in.HighlightLeaderInPQ = map.View.HighlightLeaderInPQ;
    in.HidePitCars = map.View.HidePitCars;
    in.TrackColorFlag = map.View.TrackFlag;
    in.BGColor = map.Style.BGColor;
    in.FontColor = map.Style.CarFont.Color;
    in.LeaderColor = map.LeaderColor;
    in.DefaultCarColor = DefaultCarColor;
    in.PitColor = PitColor;
    in.SlowColor = map.SlowColor;
    in.TrackColor = map.Style.TrackColor;
    in.LabelColor = map.Style.LabelColor;
    in.TrackWidth = map.Style.TrackWidth;
    LegendOrderNumbers(in.LeaderNumber, in.SecondNumber, in.LastNumber);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font);
    const auto write = [&](QPoint topLeft, TColor color, const QString& text) {
        p.setPen(qcolor(color));
        // drawText takes the baseline at this point, while the layout gives the top of the text,
        // hence the added ascent.
        p.drawText(QPoint(topLeft.x(), topLeft.y() + fm.ascent()), text);
    };
    for (const TLegendRow& r : LegendLayout(in)) {
        const QPoint centre(r.Box.x() + r.Box.width() / 2, r.Box.y() + r.Box.height() / 2);
        QPainterPath path;
        switch (r.Shape) {
        case TLegendShape::Diamond:
            path = diamondPath(r.Box);
            break;
        case TLegendShape::Circle:
            path = CarCirclePath(centre, r.Box.width() / 2);
            break;
        case TLegendShape::Square:
        case TLegendShape::Bar:
            path.addRect(QRectF(r.Box));
            break;
        }
        const bool bar = r.Shape == TLegendShape::Bar;
        p.setPen(QPen(qcolor(r.Outline), 1));
        p.setBrush(qcolor(r.Fill));
        p.drawPath(path);
        p.setBrush(Qt::NoBrush);
        if (!bar && !r.Number.isEmpty()) {
            // The number is centred on the sample and takes the outline's colour, which
            // LegendNumberColor chose to stand out from the fill.
            write(QPoint(centre.x() - fm.horizontalAdvance(r.Number) / 2, centre.y() - fm.height() / 2), r.Outline, r.Number);
        }
        write(r.TextAt, r.TextColor, r.Text);
    }
    // The painter must let go of the image before it is handed to the view.
    p.end();
    imgLegend->copyFrom(image);
}

void TfrmLegend::imgLegendDblClick()
{
    // The exclusive or flips only the frameless bit, so each double click changes to the other
    // state and the stay-on-top flag remains.
    lv::changeWindowFlags(this, windowFlags() ^ Qt::FramelessWindowHint);
}

void RegisterMapLegend()
{
    SetStartupWindowCreate("frmLegend", [] {
        // The global is set together with the creation, so that other code can reach the window;
        // it has no parent and stands as a window of its own.
        frmLegend = new TfrmLegend();
        return static_cast<QWidget*>(frmLegend);
    });
}
