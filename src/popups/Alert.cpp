/*
 * Builds the alert box, fills it with its text on each showing and puts its look back on each
 * hiding. A showing runs through showEvent to FormShow, which centres the box, copies AlertText
 * into the label and paints at once, so callers set AlertText before they show the window. A timer
 * tick or a click on the text leads to HideAlert, and any hide ends in FormHide, which prepares
 * the next showing. The picture and the smaller text therefore belong to a showing before the
 * first hide.
 */
#include "popups/Alert.h"

#include "shell/Shell.h"
#include "shell/StartupWindows.h"
#include "platform/SVATimer.h"
#include "shell/PopupSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <exception>

QPointer<TfrmAlert> frmAlert;

namespace {

constexpr double kOpacity = 200.0 / 255.0;

// The program's picture of the first showing: a chequered flag under the name.
QPixmap programPicture()
{
    // The cells fill the upper half: 16 columns by 6 rows of 25 pixels make 400 by 150. The name
    // is centred in the rectangle from y 160 to 290, clear of them.
    QPixmap pm(400, 300);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const int cell = 25;
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 16; ++x)
            p.fillRect(x * cell, y * cell, cell, cell, (x + y) % 2 ? Qt::black : Qt::white);
    }
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(72);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0xC0, 0, 0));
    p.drawText(QRect(0, 160, 400, 130), Qt::AlignCenter, QStringLiteral("Lapvane"));
    return pm;
}

} // namespace

TfrmAlert::TfrmAlert(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmAlert"));
    setWindowTitle(QStringLiteral("Alert"));
    setFixedSize(640, 640);
    setWindowOpacity(kOpacity);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    QFont own(QStringLiteral("Tahoma"));
    own.setPixelSize(48);
    setFont(own);

    imgAlert = new QLabel(this);
    imgAlert->setObjectName(QStringLiteral("imgAlert"));
    imgAlert->setAlignment(Qt::AlignCenter);
    imgAlert->setAttribute(Qt::WA_TranslucentBackground);
    imgAlert->setPixmap(programPicture());

    txtAlert = new QLabel(this);
    txtAlert->setObjectName(QStringLiteral("txtAlert"));
    txtAlert->setAlignment(Qt::AlignCenter);
    txtAlert->setWordWrap(true);
    txtAlert->setAttribute(Qt::WA_TranslucentBackground);
    QFont text(QStringLiteral("Tahoma"));
    text.setPixelSize(48);
    txtAlert->setFont(text);
    QPalette tp = txtAlert->palette();
    tp.setColor(QPalette::WindowText, Qt::black);
    txtAlert->setPalette(tp);
    // The label covers the whole box once resizeEvent has run and lies above the picture, so
    // watching it alone catches a click anywhere.
    txtAlert->installEventFilter(this);
    txtAlert->raise();

    Timer = new lv::TSVATimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(0);
    Timer->setOnTimer([this](QObject*) { HideAlert(); });

    if (Shell()) {
        const QRect m = Shell()->Geometry();
        // Centres on the main window: with its left at 100 and a width of 1920, the box goes to
        // 100 + (1920 - 640) / 2 = 740. A narrower main window gives a negative offset, and the
        // box sticks out evenly on both sides.
        move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
    }
}

// Both labels must exist here. The constructor sets the size before it makes them, which works
// because Qt holds back a hidden widget's resize event until the showing.
void TfrmAlert::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    imgAlert->setGeometry(rect());
    txtAlert->setGeometry(rect());
}

bool TfrmAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtAlert && event->type() == QEvent::MouseButtonPress) {
        HideAlert();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TfrmAlert::FormShow()
{
    if (Shell()) {
        const QRect m = Shell()->Geometry();
        move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 2);
    }
    txtAlert->setText(AlertText);
    const TColor label = popups::FromQColor(txtAlert->palette().color(QPalette::Window));
    const TColor form = popups::FromQColor(palette().color(QPalette::Window));
    TColor textColor = popups::FromQColor(txtAlert->palette().color(QPalette::WindowText));
    // The colour is fitted to the label's background first and the form's last, so the form's has
    // the final say.
    textColor = ContrastTextColor(form, ContrastTextColor(label, textColor));
    QPalette tp = txtAlert->palette();
    tp.setColor(QPalette::WindowText, popups::ToQColor(textColor));
    txtAlert->setPalette(tp);
    // Painted at once, for a caller that goes on with long work; nothing else runs meanwhile.
    repaint();
}

void TfrmAlert::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

// Sets fixed values only, so running it twice does no harm: HideAlert calls FormHide itself, and
// its hide() brings the same call again through hideEvent.
void TfrmAlert::resetLook()
{
    imgAlert->hide();
    txtAlert->setGeometry(rect());
    QFont f = txtAlert->font();
    f.setPointSize(36);
    txtAlert->setFont(f);
    setWindowOpacity(kOpacity);
}

void TfrmAlert::FormHide()
{
    try {
        resetLook();
    } catch (...) {
        // The window then goes away by itself.
        Timer->setInterval(10000);
        Timer->setEnabled(true);
    }
}

void TfrmAlert::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    FormHide();
}

void TfrmAlert::HideAlert()
{
    try {
        FormHide();
        Timer->setInterval(0);
        Timer->setEnabled(false);
        hide();
    } catch (...) {
        // Nothing on the way out is worth more than the hide.
    }
}

void ShowAlertAtStartup()
{
    if (!frmAlert)
        return;
    // The interval is set before the timer is enabled, and that comes after show(), whose FormShow
    // has painted the box by then.
    frmAlert->Timer->setInterval(10000);
    QFont f = frmAlert->txtAlert->font();
    f.setPointSize(12);
    frmAlert->txtAlert->setFont(f);
    frmAlert->show();
    frmAlert->Timer->setEnabled(true);
}

void RegisterAlertWindow()
{
    SetStartupWindowCreate("frmAlert", [] {
        frmAlert = new TfrmAlert();
        return static_cast<QWidget*>(frmAlert.data());
    });
    SetStartupAlert(ShowAlertAtStartup);
}
