/*
 * Shows one car's telemetry on gauges and labels and keeps the display windows moving as a group
 * when the menu item asks for it. SetCarNo settles the car number and the auto-switch mode, then
 * UpdateDisplay looks the car up in DisplayCompetitors, copies its record and pushes the sample
 * into the gauges, which repaint themselves only when a value or colour changes. Dragging relies
 * on Position, the last known place of the window: moveEvent derives the group's shift from it, so
 * the mouse press and activation handlers bring it up to date first.
 */
#include "telemetry/TelemDisplay.h"

#include "platform/ui/WindowHelpers.h"
#include "shell/Shell.h"
#include "shell/WindowKinds.h"
#include "model/Globals.h"
#include "model/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "telemetry/TelemetryCells.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

QColor qcolor(TColor c)
{
    return popups::ToQColor(c);
}

// The car of a number among the competitors, never added.
int32_t findCar(const QString& number)
{
    // An empty number gives -1, which carRecord turns into null, so callers need only the one null
    // test.
    if (number.isEmpty())
        return -1;
    return FindOrAddCompetitor(number, -1, false);
}

// Points into the shared table, not at a copy; UpdateDisplay copies the record into Car to keep
// it.
const TCompetitorInfo* carRecord(int32_t index)
{
    const ArrayOfCompetitors& cars = DisplayCompetitors;
    return cars.isValidIndex(index) ? &cars[index] : nullptr;
}

} // namespace

// ---- the gauge ------------------------------------------------------------------------------

TGauge::TGauge(Kind kind, double minimum, double maximum, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_min(minimum), m_max(maximum)
{
    if (kind == Kind::Bar)
        setColors(clLime, clMoneyGreen);
}

// Unlike setPosition, repaints without comparing, since the needle's place depends on the range
// even when the position stays the same.
void TGauge::setMaximum(double value)
{
    m_max = value;
    update();
}

// Stores the value as given, even outside the range; only paintEvent holds the drawing to it.
// UpdateDisplay reads the value back through position() to choose colours.
void TGauge::setPosition(double value)
{
    if (value == m_position)
        return;
    m_position = value;
    update();
}

void TGauge::setColors(TColor background, TColor pen)
{
    if (background == m_background && pen == m_pen)
        return;
    m_background = background;
    m_pen = pen;
    update();
}

void TGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
    // The maximum can be typed in by the user, so it may end up at or below the minimum; a span of
    // 1 then avoids a division by zero or a reversed scale.
    const double span = m_max > m_min ? m_max - m_min : 1.0;
    // The share of the range, 0 to 1, used by all three kinds: a position of 3000 on a 0 to 12000
    // dial gives 0.25.
    const double f = std::clamp((m_position - m_min) / span, 0.0, 1.0);
    switch (m_kind) {
    case Kind::Circular: {
        const double side = std::min(r.width(), r.height());
        // The largest square that fits, centred, so the dial stays round in a wide or tall widget.
        const QRectF dial(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
        p.setBrush(qcolor(m_background));
        p.setPen(QPen(qcolor(m_pen), 2));
        p.drawEllipse(dial);
        // A 270° scale from the lower left, clockwise.
        const double angle = (225.0 - 270.0 * f) * std::numbers::pi / 180.0;
        // The angle runs from 225° at f = 0 through 90° (straight up) at 0.5 to -45° at 1. The
        // sine is negated below because widget y grows downwards.
        const QPointF c = dial.center();
        const double len = side * 0.42;
        p.setPen(QPen(qcolor(m_pen), std::max(2.0, side / 40)));
        p.drawLine(c, c + QPointF(std::cos(angle) * len, -std::sin(angle) * len));
        p.setPen(qcolor(ContrastTextColor(m_background, clBlack)));
        // The number is the unclamped position: at 260 on a 0 to 255 dial the needle rests at its
        // end while the text reads 260.
        p.drawText(dial.adjusted(0, side * 0.55, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                   m_text + QLatin1Char('\n') + QString::number(std::lround(m_position)));
        break;
    }
    case Kind::Linear: {
        p.fillRect(r, qcolor(m_background));
        // Marks the value 0, not the middle: on a -100 to 100 scale it falls at half the width, on
        // 0 to 100 it would sit at the left edge.
        const double zero = r.left() + r.width() * std::clamp((0 - m_min) / span, 0.0, 1.0);
        const double x = r.left() + r.width() * f;
        p.setPen(QPen(qcolor(m_pen), 1));
        p.drawLine(QPointF(zero, r.top()), QPointF(zero, r.bottom()));
        p.setPen(QPen(qcolor(m_pen), 3));
        p.drawLine(QPointF(x, r.top() + 2), QPointF(x, r.bottom() - 2));
        p.setPen(qcolor(ContrastTextColor(m_background, clBlack)));
        p.drawText(r, Qt::AlignLeft | Qt::AlignBottom, m_left);
        p.drawText(r, Qt::AlignRight | Qt::AlignBottom, m_right);
        break;
    }
    case Kind::Bar: {
        // The whole area takes the pen colour first, then the background colour fills it from the
        // bottom: at 30 of 100, the lowest 30 percent.
        p.fillRect(r, qcolor(m_pen));
        const double h = r.height() * f;
        p.fillRect(QRectF(r.left(), r.bottom() - h, r.width(), h), qcolor(m_background));
        break;
    }
    }
}

void TGauge::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    Q_EMIT doubleClicked();
}

// ---- the window -----------------------------------------------------------------------------

TfrmTelemDisplay::TfrmTelemDisplay(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("frmTelemDisplay"));
    // Closing only hides the window, so its slot stays filled and ReuseWindowOf can hand it out
    // again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAutoFillBackground(true);
    lv::resizeWindow(this, QSize(320, 200));
    labCar = new QLabel(this);
    labP2P = new QLabel(this);
    labGear = new QLabel(this);
    labGear->setAlignment(Qt::AlignCenter);
    for (QLabel* l : {labCar, labP2P, labGear})
        l->setAutoFillBackground(true);
    gfxSpeed = new TGauge(TGauge::Kind::Circular, 0, 255, this);
    gfxSpeed->setText(QStringLiteral("Speed"));
    gfxRPM = new TGauge(TGauge::Kind::Circular, 0, 12000, this);
    gfxRPM->setText(QStringLiteral("RPM"));
    gfxSteering = new TGauge(TGauge::Kind::Linear, -100, 100, this);
    gfxSteering->setEndTexts(QStringLiteral("Left"), QStringLiteral("Right"));
    gfxThrottle = new TGauge(TGauge::Kind::Bar, 0, 100, this);
    gfxThrottle->setToolTip(QStringLiteral("Throttle"));
    gfxThrottle->setColors(clLime, clMoneyGreen);
    gfxBrake = new TGauge(TGauge::Kind::Bar, 0, 100, this);
    gfxBrake->setToolTip(QStringLiteral("Brake"));
    gfxBrake->setColors(clRed, 0xF0F0FF);
    // A plain QLabel has no double-click signal, so eventFilter catches the event and asks for a
    // car.
    labCar->installEventFilter(this);
    connect(gfxSpeed, &TGauge::doubleClicked, this, [this] {
        askMaximum(gfxSpeed, QStringLiteral("Set Maximum Speed"), QStringLiteral("Enter Maximum Speed"), false);
    });
    connect(gfxRPM, &TGauge::doubleClicked, this, [this] {
        askMaximum(gfxRPM, QStringLiteral("Set Maximum RPM"), QStringLiteral("Enter Maximum RPM"), true);
    });
    Position = pos();
    LayoutControls();
}

// A cancelled prompt or an unreadable entry leaves the maximum as it was. Only the RPM dial
// reports the unreadable entry; the speed dial ignores it silently.
void TfrmTelemDisplay::askMaximum(TGauge* gauge, const QString& title, const QString& prompt, bool reportBadEntry)
{
    const QString current = popups::GeneralText(gauge->maximum());
    const std::optional<QString> answer = popups::AskText(this, title, prompt, current);
    if (!answer)
        return;
    const std::optional<double> v = popups::ReadNumber(*answer);
    if (!v) {
        if (reportBadEntry)
            lv::ShowMessage(QLatin1Char('\'') + *answer + QStringLiteral("' is not a valid floating point value"),
                            lv::MessageKind::Error, this);
        return;
    }
    gauge->setMaximum(*v);
}

// Also replaces the size text that LayoutControls leaves in the title. A number without a record
// still gets a caption, just without a driver.
void TfrmTelemDisplay::setCaptionForCar()
{
    labCar->setText(QLatin1Char('#') + RegNr);
    const TCompetitorInfo* c = carRecord(findCar(RegNr));
    if (c)
        setWindowTitle(QStringLiteral("Car #") + RegNr + QStringLiteral(" - ") + c->DriverName);
    else
        setWindowTitle(QStringLiteral("Car #") + RegNr);
}

void TfrmTelemDisplay::SetCarNo(bool ask)
{
    if (ask) {
        const std::optional<QString> answer = popups::AskText(
            this, QStringLiteral("Car #"),
            QStringLiteral("Enter Car # of car to display. (Leave blank or enter XX for autoswitch)"), RegNr);
        // A cancelled prompt keeps the proposal.
        RegNr = answer.value_or(RegNr);
    }
    // Recomputed on each call, so a mode set through the SetAutoSwitch hook lasts only if that
    // hook runs after SetCarNo. The test for XX is case-sensitive.
    AutoSwitch = RegNr.isEmpty() || RegNr == QLatin1String("XX");
    setCaptionForCar();
    UpdateDisplay();
}

// Walks the order from index 1 and takes the first entry with a valid competitor whose status is
// Active. If that car is already shown, nothing changes, not even the caption; if no car is
// active, the previous one stays. During a replay the order comes from the replay's scoreboard.
void TfrmTelemDisplay::AutoSelectCar()
{
    const ArrayOfCompetitors& cars = DisplayCompetitors;
    const TArrayOfScoreboard& order = ReplayState.Replaying ? ReplayState.Scoreboards[0] : Scoreboards[0];
    for (int32_t k = 1; k < order.length(); ++k) {
        const int32_t i = order[k].CompetitorIndex;
        if (!cars.isValidIndex(i) || cars[i].Status != QLatin1String("Active"))
            continue;
        const TCompetitorInfo& c = cars[i];
        if (c.CarNumber == RegNr)
            return;
        RegNr = c.CarNumber;
        Car = c;
        labCar->setText(QLatin1Char('#') + RegNr);
        const QString name = c.DriverName.isEmpty() ? c.LastName + QLatin1Char(' ') + c.FirstName : c.DriverName;
        setWindowTitle(QStringLiteral("Telemetry - Car #") + RegNr + QStringLiteral(" - ") + name);
        return;
    }
}

// The window's palette is set only when the colour changes, the two labels' on each call. labP2P
// is left out because UpdateDisplay gives it colours of its own.
void TfrmTelemDisplay::setWindowColor(TColor color)
{
    if (color != WindowColor) {
        WindowColor = color;
        QPalette pal = palette();
        pal.setColor(QPalette::Window, qcolor(color));
        setPalette(pal);
    }
    for (QLabel* l : {labCar, labGear}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, qcolor(color));
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
    }
}

void TfrmTelemDisplay::UpdateDisplay()
{
    // A hidden display does no work, so its gauges keep old values until the next refresh after it
    // is shown. An empty number passes only in auto-switch mode, where AutoSelectCar can still
    // find a car.
    if (!isVisible() || (RegNr.isEmpty() && !AutoSwitch))
        return;
    if (AutoSwitch)
        AutoSelectCar();
    const TCompetitorInfo* c = carRecord(findCar(RegNr));
    if (!c)
        return;
    Car = *c;
    const TTelemetryData& s = c->Telemetry;
    QPalette pp = labP2P->palette();
    // While OTStatus is set the label shows two numbers, such as 3/120 for OTEvent 3 and OTRemain
    // 120; otherwise only the 120.
    if (s.OTStatus) {
        pp.setColor(QPalette::Window, qcolor(clLime));
        pp.setColor(QPalette::WindowText, qcolor(clGreen));
        labP2P->setText(QString::number(std::lround(s.OTEvent)) + QLatin1Char('/') + QString::number(std::lround(s.OTRemain)));
    } else {
        pp.setColor(QPalette::Window, qcolor(clBlack));
        pp.setColor(QPalette::WindowText, qcolor(clLime));
        labP2P->setText(QString::number(std::lround(s.OTRemain)));
    }
    labP2P->setPalette(pp);
    // The position goes in before the colours are chosen, because the colour functions read it
    // back from the gauge.
    gfxSpeed->setPosition(s.Speed);
    const TGaugeColors speed = SpeedGaugeColors(gfxSpeed->position());
    gfxSpeed->setColors(speed.Background, speed.Pen);
    gfxRPM->setPosition(s.RPM);
    const TGaugeColors rpm = RpmGaugeColors(gfxRPM->position());
    gfxRPM->setColors(rpm.Background, rpm.Pen);
    setWindowColor(TelemDisplayColor(c->Status, gfxSpeed->position()));
    labGear->setText(QString::number(std::lround(s.Gear)));
    // The sign is flipped so that positive steering moves the needle towards the Left end: 0.25
    // becomes -25, which sits at 37.5 percent of the width.
    gfxSteering->setPosition(double(std::lround(s.Steering * -100)));
    gfxBrake->setPosition(double(std::lround(s.Brake)));
    gfxThrottle->setPosition(double(std::lround(s.Throttle)));
}

void TfrmTelemDisplay::LayoutControls()
{
    // This title is meant for resizing; setCaptionForCar puts the car back when the window is next
    // activated or its car is set.
    setWindowTitle(QStringLiteral("w:") + QString::number(frameGeometry().width()) + QStringLiteral(" h:")
                   + QString::number(frameGeometry().height()));
    const double W = width();
    const double H = height();
    // Fractions are cut off, not rounded, so neighbouring controls may leave a gap of a pixel.
    const auto place = [](QWidget* w, double l, double t, double wd, double ht) {
        w->setGeometry(int(l), int(t), int(wd), int(ht));
    };
    place(labCar, 0, 0, 0.25 * W, 0.25 * H);
    // QRect::bottom() is the last row inside the rectangle, hence the +1. In a 320 by 200 client
    // area labCar covers rows 0 to 49, and this label starts at 50 and ends where the dials begin,
    // at 80.
    place(labP2P, 0, labCar->geometry().bottom() + 1, 0.25 * W, 0.15 * H);
    place(gfxSteering, 0.25 * W, 0, 0.5 * W, 0.4 * H);
    place(gfxThrottle, 0.75 * W, 0, 0.125 * W, 0.4 * H);
    place(gfxBrake, 0.875 * W, 0, 0.125 * W, 0.4 * H);
    place(gfxSpeed, 0, 0.4 * H, 0.45 * W, 0.6 * H);
    place(labGear, 0.45 * W, 0.4 * H, 0.1 * W, 0.25 * H);
    place(gfxRPM, 0.55 * W, 0.4 * H, 0.45 * W, 0.6 * H);
    for (QLabel* l : {labCar, labP2P, labGear}) {
        // At least 1, because Qt accepts only pixel sizes above zero and a very small window can
        // give a label no height.
        QFont f = l->font();
        // Half the label's height, in pixels as the platform's font height.
        f.setPixelSize(std::max(1, l->height() / 2));
        l->setFont(f);
    }
}

void TfrmTelemDisplay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    LayoutControls();
}

// Only the active display leads a group move, and only with the grouped menu item checked and a
// car set. An early return leaves Position untouched, which is why mousePressEvent and changeEvent
// refresh it before a drag.
void TfrmTelemDisplay::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    const QAction* grouped = Shell() ? Shell()->MenuItem(QStringLiteral("mnuTelemetryGrouped")) : nullptr;
    if (m_movingGroup || !grouped || !grouped->isChecked() || !isActiveWindow()
        || !isVisible() || RegNr.isEmpty()) {
        return;
    }
    // Old place minus new place: from (100, 100) to (110, 95) gives (-10, 5), and subtracting that
    // from the others' corners moves them 10 right and 5 up.
    const QPoint offset = Position - pos();
    Position = pos();
    for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("TelemDisplay"))) {
        if (!w || w == this)
            continue;
        // The flag makes the other display's moveEvent return at once, so it doesn't start a group
        // move of its own. Its Position is then set by hand, since that early return skipped it.
        auto* other = qobject_cast<TfrmTelemDisplay*>(w.data());
        if (other)
            other->m_movingGroup = true;
        lv::moveFrameTo(w, lv::frameRect(w).topLeft() - offset);
        if (other) {
            other->Position = other->pos();
            other->m_movingGroup = false;
        }
    }
}

void TfrmTelemDisplay::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // Gives a drag that starts here a fresh reference point; an outdated one would make the first
    // group step jump.
    Position = pos();
    if (!Shell())
        return;
    for (const QPointer<QWidget>& w : WindowsOf(QStringLiteral("TelemDisplay"))) {
        if (w && w->isVisible())
            w->raise();
    }
}

// Activation restores the car caption and the reference point for group moves, which also covers a
// drag by the title bar, where no mouse press reaches the client area.
void TfrmTelemDisplay::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        setCaptionForCar();
        Position = pos();
    }
}

bool TfrmTelemDisplay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == labCar && event->type() == QEvent::MouseButtonDblClick) {
        SetCarNo(true);
        // Consumed here, so the label itself doesn't handle the double-click as well.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Starts from a copy of the existing row because RegisterWindowKind replaces all of it but
// AtStartup; without the copy the menu item and the Many policy would be lost.
void RegisterTelemDisplays()
{
    const TWindowKind* existing = FindWindowKind(QStringLiteral("TelemDisplay"));
    TWindowKind kind = existing ? *existing : TWindowKind{.Name = "TelemDisplay"};
    kind.Create = [](int) { return static_cast<QWidget*>(new TfrmTelemDisplay()); };
    kind.SetCarNo = [](QWidget* w, const QString& carNo, bool ask) {
        auto* d = qobject_cast<TfrmTelemDisplay*>(w);
        if (!d)
            return;
        // The number must be in RegNr before SetCarNo runs, since that derives the mode, caption
        // and first refresh from it. With ask, the current number serves as the prompt's proposal
        // instead.
        if (!ask)
            d->RegNr = carNo;
        d->SetCarNo(ask);
    };
    kind.SetAutoSwitch = [](QWidget* w, bool on) {
        if (auto* d = qobject_cast<TfrmTelemDisplay*>(w))
            d->AutoSwitch = on;
    };
    RegisterWindowKind(std::move(kind));
}
