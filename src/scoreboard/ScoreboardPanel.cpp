/*
 * Turns a session record into display strings and puts them on a white panel of captions, values,
 * a flag picture and two logos. ScoreboardPanelTexts fills a plain struct, Show copies that struct
 * into the labels, and ResetSessionInfo does the positioning. Show does no layout itself: it
 * returns true when a text no longer fits, and its caller then has to run ResetSessionInfo. Flag
 * pictures wait in Flags, indexed by the enum value, so LoadFlags belongs before the Show that
 * should display them. ApplyFonts belongs before ResetSessionInfo, because the layout measures
 * texts in the fonts set there.
 */
#include "scoreboard/ScoreboardPanel.h"

#include "util/TimeFormat.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Session, green and yellow times all pass through this one call, so changing its fixed arguments
// changes the three together.
QString time0(double seconds)
{
    return FormatTimeValue(true, 0, seconds);
}

// Decides whether a race shows laps beside the time to go. With 12 laps and the text "5:00" the
// panel shows "12/5:00"; with 0 or 90000 laps it shows "5:00" alone.
bool validLaps(int32_t laps)
{
    return laps >= 1 && laps <= 89999;
}

// The parent owns the new label, so nothing here deletes it. Texts start centred at the top; the
// constructor realigns the picture labels afterwards.
QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return l;
}

// The palette is changed on a copy and set back, because palette() gives only const access.
// WindowText is the role a QLabel draws its text with.
void colour(QLabel* l, const QColor& c)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

// The first free row below the widget: y 5 and height 32 give 37, where QRect::bottom() would give
// 36. The layout adds its gaps to this value.
int bottom(const QWidget* w)
{
    return w->y() + w->height();
}

} // namespace

TSbPanelTexts ScoreboardPanelTexts(TSessionInfo& s, bool oval)
{
    TSbPanelTexts t;
    const bool race = s.RunType == QLatin1String("R");
    const bool ovalQ = oval && s.RunType == QLatin1String("Q");
    t.Session = s.RunName;
    // This has to come before the index below, since an empty string has no character 0.
    if (s.TrackStatus.isEmpty())
        s.TrackStatus = QStringLiteral("U");
    // Only the first character counts. "U" and any letter not tested here keep the struct's
    // default, Unflagged.
    const QChar f = s.TrackStatus[0];
    if (f == QLatin1Char('C') || f == QLatin1Char('K'))
        t.Flag = TSbFlag::Checker;
    else if (f == QLatin1Char('G'))
        t.Flag = TSbFlag::Green;
    else if (f == QLatin1Char('R'))
        t.Flag = TSbFlag::Red;
    else if (f == QLatin1Char('W'))
        t.Flag = TSbFlag::White;
    else if (f == QLatin1Char('Y'))
        t.Flag = TSbFlag::Yellow;
    // The stored totals leave out the flag period still running, so it is added to the total of
    // the current colour only. With 100 s elapsed, a flag start of 40 and a green total of 200,
    // green shows 259 and yellow stays as stored.
    const double running = s.ElapsedSeconds - s.FlagStartTime - 1;
    const double green = s.GreenTime + (f == QLatin1Char('G') ? running : 0);
    const double yellow = s.YellowTime + (f == QLatin1Char('Y') ? running : 0);
    // In oval qualifying the captions are emptied and GreenTime and YellowTime keep their empty
    // defaults, so Show blanks all four labels.
    if (ovalQ) {
        t.GreenCaption.clear();
        t.YellowCaption.clear();
    } else if (race) {
        t.GreenCaption = QStringLiteral("Green Laps/Time");
        t.YellowCaption = QStringLiteral("Yellow Laps/Time");
        t.GreenTime = QString::number(s.GreenLaps) + QLatin1Char('/') + time0(green);
        // Under a yellow the running total shows in whole seconds.
        t.YellowTime = QString::number(s.YellowLaps) + QLatin1Char('/')
            + (f == QLatin1Char('Y') ? time0(std::round(yellow)) : time0(yellow));
    } else {
        t.GreenCaption = QStringLiteral("Green Time");
        t.YellowCaption = QStringLiteral("Yellow Time");
        t.GreenTime = time0(green);
        t.YellowTime = time0(yellow);
    }
    t.SessionTime = time0(s.ElapsedSeconds);
    t.TimeToGoCaption = QStringLiteral("Time To Go");
    if (!race) {
        t.TimeToGo = s.TimeToGoText;
        t.TotalLaps = QString::number(s.FinishAtLap);
    } else if (s.TimeToGoText != QLatin1String("0")) {
        // A time text other than exactly "0" means the race also runs against the clock. The laps
        // join it only when they pass validLaps, and the caption changes with them so that it
        // names what is shown.
        if (validLaps(s.LapsToGo)) {
            t.TimeToGo = QString::number(s.LapsToGo) + QLatin1Char('/') + s.TimeToGoText;
            t.TimeToGoCaption = QStringLiteral("Laps/Time To Go");
        } else {
            t.TimeToGo = s.TimeToGoText;
        }
    } else {
        t.TimeToGo = QString::number(s.LapsToGo);
        t.TimeToGoCaption = QStringLiteral("Laps To Go");
    }
    // In a race TotalLaps stays empty and Show hides both its labels.
    t.TotalLapsShown = !race;
    t.YellowPeriods = QString::number(s.NumYellows);
    t.TimeOfDay = s.TODText;
    return t;
}

QString ScoreboardFlagFileName(TSbFlag flag)
{
    // The order must match TSbFlag, whose value is the index: Yellow is 2 and gives
    // "images/flag_yellow.png".
    static const char* const names[] = {"unflagged", "green", "yellow", "red", "white", "checker"};
    return QStringLiteral("images/flag_") + QLatin1String(names[int(flag)]) + QStringLiteral(".png");
}

QPixmap ScoreboardBuiltInFlag(TSbFlag flag)
{
    QPixmap pm(48, 32);
    QPainter p(&pm);
    switch (flag) {
    case TSbFlag::Green:
        pm.fill(QColor(0, 160, 0));
        break;
    case TSbFlag::Yellow:
        pm.fill(Qt::yellow);
        break;
    case TSbFlag::Red:
        pm.fill(Qt::red);
        break;
    case TSbFlag::White:
        pm.fill(Qt::white);
        break;
    case TSbFlag::Checker:
        pm.fill(Qt::white);
        // Six by four squares of 8 pixels cover the 48 by 32 picture exactly. Squares with an even
        // x + y turn black, starting at the top left corner.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if ((x + y) % 2 == 0)
                    p.fillRect(x * 8, y * 8, 8, 8, Qt::black);
        break;
    case TSbFlag::Unflagged:
        pm.fill(QColor(0xC0, 0xC0, 0xC0));
        break;
    }
    p.setPen(Qt::black);
    // With a one-pixel pen drawRect covers one pixel more than the size it is given, so 47 by 31
    // puts the frame on the outermost pixels.
    p.drawRect(0, 0, 47, 31);
    return pm;
}

// Any number other than 1 gives the second logo, the same rule SetLogo follows.
QPixmap ScoreboardBuiltInLogo(int which)
{
    QPixmap pm(64, 32);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setPen(QColor(0, 0, 128));
    p.drawRect(0, 0, 63, 31);
    p.drawText(pm.rect(), Qt::AlignCenter, which == 1 ? QStringLiteral("Lapvane") : QStringLiteral("Timing"));
    return pm;
}

TScoreboardPanel::TScoreboardPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pnlSessionInfo"));
    // A plain child widget does not paint its own background, so without this the white Window
    // colour below would not show.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(17);
    setFont(f);
    labSession = label(this, "labSession", QStringLiteral("Session"));
    valSession = label(this, "valSession", QString());
    valSession->setWordWrap(true);
    labSessionTime = label(this, "labSessionTime", QStringLiteral("Session Time"));
    valSessionTime = label(this, "valSessionTime", QString());
    labTimeToGo = label(this, "labTimeToGo", QStringLiteral("Time To Go"));
    valTimeToGo = label(this, "valTimeToGo", QString());
    labGreenTime = label(this, "labGreenTime", QStringLiteral("Green Time"));
    valGreenTime = label(this, "valGreenTime", QString());
    labYellowTime = label(this, "labYellowTime", QStringLiteral("Yellow Time"));
    valYellowTime = label(this, "valYellowTime", QString());
    labYellowPeriods = label(this, "labYellowPeriods", QStringLiteral("Yellow Periods"));
    valYellowPeriods = label(this, "valYellowPeriods", QString());
    labTimeOfDay = label(this, "labTimeOfDay", QStringLiteral("Time Of Day"));
    valTimeOfDay = label(this, "valTimeOfDay", QString());
    labTotalLaps = label(this, "labTotalLaps", QStringLiteral("Total Laps"));
    valTotalLaps = label(this, "valTotalLaps", QString());
    imgLogo1 = label(this, "imgLogo1", QString());
    imgLogo2 = label(this, "imgLogo2", QString());
    imgFlag = label(this, "imgFlag", QString());
    // The pictures sit at the top left, so that a label sized to its pixmap shows it without an
    // offset. The filter goes on all three labels, but eventFilter acts on the two logos only.
    for (QLabel* l : {imgLogo1, imgLogo2, imgFlag}) {
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->installEventFilter(this);
    }
    SetLogo(1, ScoreboardBuiltInLogo(1));
    SetLogo(2, ScoreboardBuiltInLogo(2));
    // Fills the cache before its first use below. Entry 0 is the unflagged picture, which agrees
    // with the initial ShownFlagKind.
    for (int k = 0; k < 6; ++k)
        Flags[size_t(k)] = ScoreboardBuiltInFlag(TSbFlag(k));
    imgFlag->setPixmap(Flags[0]);
    imgFlag->resize(Flags[0].size());
    ApplyFonts();
}

// Each flag falls back on its own, so a folder may hold only some of the files. Only the cache
// changes here: imgFlag keeps its pixmap until Show meets a path other than shownFlag.
void TScoreboardPanel::LoadFlags(const QString& programFolder)
{
    for (int k = 0; k < 6; ++k) {
        // The two parts are joined without a separator, so programFolder has to end with one.
        const QString file = programFolder + ScoreboardFlagFileName(TSbFlag(k));
        QPixmap pm;
        if (QFileInfo::exists(file) && pm.load(file))
            Flags[size_t(k)] = pm;
        else
            Flags[size_t(k)] = ScoreboardBuiltInFlag(TSbFlag(k));
    }
}

// The label takes the picture's size, but nothing moves. The vertical panel width and the
// horizontal columns depend on that size, so they follow at the next ResetSessionInfo.
void TScoreboardPanel::SetLogo(int which, const QPixmap& picture)
{
    QLabel* l = which == 1 ? imgLogo1 : imgLogo2;
    l->setPixmap(picture);
    l->resize(picture.size());
}

bool TScoreboardPanel::Show(const TSbPanelTexts& t, QString& shownFlag, const QString& programFolder)
{
    valSession->setText(t.Session);
    const QString file = programFolder + ScoreboardFlagFileName(t.Flag);
    // The caller keeps shownFlag between refreshes. The full path is compared, so a changed
    // program folder replaces the picture as well as a changed flag does.
    if (file != shownFlag) {
        shownFlag = file;
        ShownFlagKind = t.Flag;
        imgFlag->setPixmap(Flags[size_t(t.Flag)]);
        imgFlag->resize(Flags[size_t(t.Flag)].size());
    }
    valGreenTime->setText(t.GreenTime);
    valYellowTime->setText(t.YellowTime);
    valSessionTime->setText(t.SessionTime);
    valTimeToGo->setText(t.TimeToGo);
    valTotalLaps->setText(t.TotalLaps);
    valYellowPeriods->setText(t.YellowPeriods);
    valTimeOfDay->setText(t.TimeOfDay);
    labTimeToGo->setText(t.TimeToGoCaption);
    labGreenTime->setText(t.GreenCaption);
    labYellowTime->setText(t.YellowCaption);
    labTotalLaps->setVisible(t.TotalLapsShown);
    valTotalLaps->setVisible(t.TotalLapsShown);
    // A text that no longer fits its label asks for a new layout.
    for (QLabel* l : {labTimeToGo, labGreenTime, labYellowTime, valSession, valSessionTime, valTimeToGo, valGreenTime,
                      valYellowTime, valYellowPeriods, valTimeOfDay, valTotalLaps}) {
        const QSize want = l->sizeHint();
        // A vertical value gets the panel's width less 10 whatever its text, so a new layout would
        // not widen it, and testing its width would ask for a layout at every refresh. Captions
        // are sized to their own text in both layouts.
        const bool caption = l == labTimeToGo || l == labGreenTime || l == labYellowTime;
        if (want.height() > l->height() || ((m_horizontal || caption) && want.width() > l->width()))
            return true;
    }
    return false;
}

void TScoreboardPanel::ResetSessionInfo(bool horizontal, int clientWidth, int clientHeight)
{
    // The two arrays run in parallel: entry k of one is the caption of entry k in the other, and
    // their order is the vertical order from top to bottom.
    QLabel* captions[] = {labSession, labSessionTime, labTimeToGo, labGreenTime, labYellowTime, labYellowPeriods, labTimeOfDay, labTotalLaps};
    QLabel* values[] = {valSession, valSessionTime, valTimeToGo, valGreenTime, valYellowTime, valYellowPeriods, valTimeOfDay, valTotalLaps};
    // Sizes come first, because the centring and the column widths below read them.
    for (QLabel* l : captions)
        l->adjustSize();
    for (QLabel* l : values)
        l->adjustSize();
    const auto below = [](QWidget* w, QWidget* above, int gap, int left) { w->move(left, bottom(above) + gap); };
    m_horizontal = horizontal;
    // Old limits would clamp the geometry set below, so both are lifted first.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    // An empty label still takes a line.
    const int line = QFontMetrics(font()).height();
    for (QLabel* l : values)
        l->resize(l->width(), std::max(l->height(), line));
    if (!horizontal) {
        // The widest of the logos and the yellow caption sets the panel width. Logos of 64 and a
        // caption of 120 give 130, which leaves the values 120.
        const int wmax = std::max({imgLogo1->width(), imgLogo2->width(),
                                   QFontMetrics(labYellowTime->font()).horizontalAdvance(labYellowTime->text())});
        const int width = wmax + 10;
        setGeometry(0, 0, width, clientHeight);
        const auto centre = [width](QWidget* w) { return (width - w->width()) / 2; };
        imgLogo1->move(5, 5);
        imgFlag->move(centre(imgFlag), bottom(imgLogo1) + 10);
        // The second logo hangs from the bottom edge: a client height of 600 and a logo of 32 put
        // it at 558, whatever the texts above need.
        imgLogo2->move(5, clientHeight - imgLogo2->height() - 10);
        QWidget* prev = imgFlag;
        for (size_t k = 0; k < 8; ++k) {
            QLabel* cap = captions[k];
            QLabel* val = values[k];
            // The yellow periods follow the yellow values without a gap.
            const int gap = cap == labYellowPeriods ? 0 : 10;
            below(cap, prev, gap, centre(cap));
            val->setMinimumWidth(0);
            val->setMaximumWidth(QWIDGETSIZE_MAX);
            // The session name wraps, so its height depends on the width it gets. The line height
            // is the floor for an empty value.
            val->resize(width - 10, std::max(val->heightForWidth(width - 10), line));
            below(val, cap, 0, 0);
            prev = val;
        }
        return;
    }
    // The height of 10 is provisional; the last statement sets the real one once the labels are
    // placed.
    setGeometry(0, 0, clientWidth, 10);
    imgLogo1->move(5, 5);
    imgLogo2->move(clientWidth - imgLogo2->width(), 5);
    imgFlag->move(imgLogo1->x() + imgLogo1->width() + 10, 5);
    for (QLabel* v : values) {
        v->adjustSize();
        v->resize(v->width(), std::max(v->height(), line));
    }
    // left is the start of the current column and moves right by the widest label measured plus
    // 10. With the built-in pictures it starts at 5 + 64 + 10 + 48 + 10 = 137.
    int left = imgFlag->x() + imgFlag->width() + 10;
    labSession->move(left, 0);
    below(valSession, labSession, 0, left);
    below(labSessionTime, valSession, 10, left);
    below(valSessionTime, labSessionTime, 0, left);
    left += std::max({labSessionTime->width(), valSessionTime->width(), valSession->width()}) + 10;
    labTimeOfDay->move(left, 0);
    below(valTimeOfDay, labTimeOfDay, 0, left);
    below(labTimeToGo, valTimeOfDay, 10, left);
    below(valTimeToGo, labTimeToGo, 0, left);
    left += std::max({labTimeOfDay->width(), valTimeOfDay->width(), valTimeToGo->width()}) + 10;
    labGreenTime->move(left, 0);
    below(valGreenTime, labGreenTime, 0, left);
    labYellowTime->move(left, valGreenTime->y() + labGreenTime->height() + 10);
    below(valYellowTime, labYellowTime, 0, left);
    left += std::max(labYellowTime->width(), valYellowTime->width()) + 10;
    // The yellow periods take the height of the yellow caption, so both yellow figures stand in
    // one row.
    labYellowPeriods->move(left, labYellowTime->y());
    below(valYellowPeriods, labYellowPeriods, 0, left);
    resize(clientWidth, std::max({bottom(valSessionTime), imgLogo1->height(), imgLogo2->height()}) + 10);
}

void TScoreboardPanel::ApplyFonts()
{
    QLabel* all[] = {labSession, valSession, labSessionTime, valSessionTime, labTimeToGo, valTimeToGo, labGreenTime,
                     valGreenTime, labYellowTime, valYellowTime, labYellowPeriods, valYellowPeriods, labTimeOfDay,
                     valTimeOfDay, labTotalLaps, valTotalLaps};
    // Giving every label the panel's font also removes an earlier bold, so the session name is
    // made bold only after this loop.
    for (QLabel* l : all)
        l->setFont(font());
    QFont bold = font();
    bold.setBold(true);
    valSession->setFont(bold);
    for (QLabel* l : {labSession, labSessionTime, labTimeOfDay, labTotalLaps})
        colour(l, QColor(0xC0, 0xC0, 0xC0));
    for (QLabel* l : {valSession, valSessionTime, labTimeToGo, valTimeToGo, valTimeOfDay, valTotalLaps})
        colour(l, Qt::black);
    for (QLabel* l : {labGreenTime, valGreenTime})
        colour(l, QColor(0, 0x80, 0));
    for (QLabel* l : {labYellowTime, valYellowTime, labYellowPeriods, valYellowPeriods})
        colour(l, QColor(0x80, 0x80, 0));
}

// Labels pass on mouse events they do not use, so a double click on a text or on the flag arrives
// here too.
void TScoreboardPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    QWidget::mouseDoubleClickEvent(event);
    Q_EMIT panelDoubleClicked();
}

bool TScoreboardPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == imgLogo1 || watched == imgLogo2)) {
        Q_EMIT logoDoubleClicked(watched == imgLogo1 ? 1 : 2);
        // Returning true ends the event. Otherwise it would go on to the panel, and one double
        // click on a logo would emit both signals.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
