/*
 * Each refresh turns the current session record into the texts and colours of a one-row status
 * grid and the coloured flag box beside it. UpdateSessionInfo copies the live or replayed record
 * into DisplaySessionInfo, lets the helpers below change that copy while they fill the result, and
 * stores the copy back, so laps to go and clock values carry over to the next refresh. The clock
 * step has to come first because the later columns read its elapsed and remaining times. The model
 * and the box take finished texts and work out only colours, fit and position.
 */
#include "main/SessionStatus.h"

#include "model/FuelPlan.h"
#include "model/Globals.h"
#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"
#include "platform/ui/FittedText.h"

#include <QBrush>
#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// Short form, no decimals.
QString fmt(double seconds)
{
    return FormatTimeValue(true, 0, seconds);
}

// The text up to the decimal separator.
QString cut(const QString& text)
{
    return StripDecimals(text);
}

// The asterisks do more than decorate: CellBackground looks for one in column 2 and turns the cell
// blue. stars(1, 41) gives "*1 / 41*".
QString stars(int32_t a, int32_t b)
{
    return QLatin1Char('*') + QString::number(a) + QStringLiteral(" / ") + QString::number(b) + QLatin1Char('*');
}

// A null QChar stands for an empty status, so it matches none of the flag letters.
QChar first(const QString& s)
{
    return s.isEmpty() ? QChar() : s.front();
}

// Yellow and red times of a finished or unflagged state: the long form with
// three decimals, normalised, its first ".000" dropped.
QString longForm(double seconds)
{
    QString t = NormalizeTimeText(FormatTimeValue(false, 3, seconds));
    const QString zeros = QString(DecimalSeparator()) + QStringLiteral("000");
    const qsizetype i = t.indexOf(zeros);
    if (i >= 0)
        t.remove(i, zeros.size());
    return t;
}

// Bundles the references the helpers share; it owns nothing and must not outlive the refresh. The
// members are filled by position in UpdateSessionInfo, so their order matters.
struct Work {
    const TSessionStatusInput& in;
    TSessionStatusResult& out;
    TSessionInfo& s;

    // Sets text and mark together, since an unmarked cell keeps what it showed before. The column
    // is not range-checked and must be 0 to 5.
    void set(int col, const QString& text)
    {
        out.Cells[size_t(col)] = text;
        out.CellSet[size_t(col)] = true;
    }
    void picture(const QString& text, TColor color)
    {
        pictureText(text);
        out.PictureColorSet = true;
        out.PictureColor = color;
    }
    // Changes the text alone, so the box keeps its previous colour.
    void pictureText(const QString& text)
    {
        out.PictureSet = true;
        out.PictureText = text;
    }
};

void clockFromComputer(Work& w)
{
    TSessionInfo& s = w.s;
    const double now = w.in.Now;
    // Date-times count days, so this accepts a start less than 30 days back, or one still in the
    // future. An unknown start of 0 leaves the whole present date as the difference, far over the
    // limit.
    if (w.in.UseSystemClock && !w.in.ReplayFileOpen && now - s.StartDateTime < 30) {
        s.TODText = DateTimeToQDateTime(now).toString(QStringLiteral("H:mm:ss"));
        if (std::floor(s.StartDateTime) > 0 && s.StartDateTime > 0) {
            // The factor 86400 turns days into seconds: a start 0.25 days ago gives 21600 s
            // elapsed, and a duration of 28800 s then leaves 7200 s to go. A start still ahead
            // counts as 0 elapsed.
            s.ElapsedSeconds = s.StartDateTime < now ? (now - s.StartDateTime) * 86400.0 : 0.0;
            s.ElapsedTimeText = FormatTimeValue(true, s.NullTime, s.ElapsedSeconds);
            s.TimeToGo = std::max(0.0, s.SessionDuration - s.ElapsedSeconds);
            s.TimeToGoText = FormatTimeValue(true, s.NullTime, s.TimeToGo);
        }
    } else if (s.StartDateTime > 0 && !w.in.ReplayFileOpen && !w.in.FeedConnected) {
        s.ElapsedTimeText = FormatTimeValue(true, s.NullTime, s.ElapsedSeconds);
        s.TimeToGo = std::max(0.0, s.SessionDuration - s.ElapsedSeconds);
        s.TimeToGoText = FormatTimeValue(true, s.NullTime, s.TimeToGo);
    }
}

// Fills column 2 for a race. Flags that settle the finish are handled first, then the timed race,
// then the choice between lap distance and time. Starred results of that last choice are only
// shown; the record keeps its own LapsToGo and FinishAtLap.
void lapsToGo(Work& w)
{
    TSessionInfo& s = w.s;
    const TArrayOfScoreboard& order = Scoreboards[0];
    // The leader is taken from position 1 of the first scoreboard, hence the length of at least 2.
    // -1 means no usable leader, and its laps then count as 0.
    int32_t leader = -1;
    if (order.length() >= 2 && LiveCompetitors.isValidIndex(order[1].CompetitorIndex))
        leader = order[1].CompetitorIndex;
    const int32_t leaderLaps = leader >= 0 ? LiveCompetitors[leader].Laps : 0;
    const QChar flag = first(s.TrackStatus);

    // One lap remains after those the leader has completed: with 40 done, the cell shows "*1 /
    // 41*".
    if (flag == u'W' && leader >= 0) {
        s.LapsToGo = 1;
        s.FinishAtLap = leaderLaps + 1;
        w.set(2, stars(1, s.FinishAtLap));
        return;
    }
    if ((flag == u'C' || flag == u'K') && leader >= 0) {
        s.LapsToGo = 0;
        s.FinishAtLap = leaderLaps;
        w.set(2, stars(0, s.FinishAtLap));
        return;
    }
    if (flag == u'U' && s.ElapsedSeconds > 0) {
        s.LapsToGo = 0;
        if (order.length() >= 2 && leader >= 0)
            s.FinishAtLap = leaderLaps;
        w.set(2, stars(0, s.FinishAtLap));
        return;
    }

    if (w.in.TimedRace) {
        // Time is up with more than one lap left, so the result asks the caller to change the race
        // mode. Column 2 stays unset here and keeps its old text.
        if (s.TimeToGo <= 0 && s.LapsToGo > 1) {
            w.out.SwitchToTimeDistanceRace = true;
            return;
        }
        w.set(2, stars(s.LapsRemainingAtEnd, s.LeaderLap + s.LapsRemainingAtEnd));
        return;
    }

    // A replayed record does not get the minimum of 1 that UpdateSessionInfo gives the live one,
    // so it is applied again here. T is the session length in the units of E and AL, 1000 * res to
    // the second.
    const int32_t res = s.TimeResolution > 0 ? s.TimeResolution : 1;
    const double T = s.SessionDuration * 1000.0 * res;
    const bool displayLeader = leader >= 0 && DisplayCompetitors.isValidIndex(leader);
    const double E = displayLeader ? double(DisplayCompetitors[leader].ElapsedTime) : 0.0;
    const double AL = ProjectedLeaderLapTime;
    // True when the laps left, at the leader's projected pace, take less than the time left, so
    // distance ends the race. With T - E = 3,600,000 and AL = 90,000, 30 laps need 2,700,000 and
    // fit, while 50 need 4,500,000 and do not.
    const bool fit = s.LapsToGo != 0 && s.LapsToGo <= 65535 && T - E > double(s.LapsToGo) * AL;

    if (!w.in.TimeDistanceRace || !displayLeader || AL < 1 || E <= 0 || T <= E || fit) {
        // A replay keeps the laps to go held in its record. Otherwise they are what the leader
        // still lacks, never below 0: finish lap 60 with 45 laps done shows "15 / 60".
        if (!ReplayState.Replaying)
            s.LapsToGo = leader >= 0 ? std::max(0, s.FinishAtLap - leaderLaps) : s.FinishAtLap;
        w.set(2, QString::number(s.LapsToGo) + QStringLiteral(" / ") + QString::number(s.FinishAtLap));
        return;
    }

    int32_t p = 0;
    int32_t f = 0;
    if ((flag == u'G' || flag == u'U' || flag == u'Y') && T > E) {
        p = s.LapsRemainingAtEnd;
        f = s.LeaderLap + p - 1;
    } else if (flag == u'R' && T > E) {
        // Under red the laps are estimated from the session clock instead of LapsRemainingAtEnd,
        // rounding a started lap up: 1000 s left at res 1 and AL 90,000 is 11.1, so 12. AL is at
        // least 1 here, which keeps the division valid.
        p = int32_t(std::ceil((s.SessionDuration - s.ElapsedSeconds) * 1000.0 * res / AL));
        f = s.LeaderLap + p - 1;
    } else {
        p = s.LapsToGo;
        f = s.FinishAtLap;
    }
    if (T - E > 0 || s.TimeToGo > 0) {
        // If the time estimate reaches the planned finish lap or beyond, the distance is the
        // nearer limit and the plain numbers are shown. The same holds before any time has
        // elapsed.
        if ((s.FinishAtLap != 0 && s.LapsToGo != 0 && f >= s.FinishAtLap) || s.ElapsedSeconds <= 0)
            w.set(2, QString::number(s.LapsToGo) + QStringLiteral(" / ") + QString::number(s.FinishAtLap));
        else
            w.set(2, stars(p, f));
    } else {
        w.set(2, QStringLiteral("*0*"));
    }
}

QString pitLaneText(const TSessionInfo& s, const QString& fallback)
{
    // Only a CORVA race words the yellow by pit lane state; other sessions, and status codes not
    // listed, get the fallback.
    if (s.Series != QLatin1String("CORVA") || s.RunType != QLatin1String("R"))
        return fallback;
    switch (s.PitLaneStatus) {
    case u'C':
        return QStringLiteral("Pits CLOSED");
    case u'M':
        return QStringLiteral("Pits OPEN -");
    case u'O':
        return QStringLiteral("Pits OPEN");
    case u'P':
        return QStringLiteral("Pits OPEN +");
    default:
        return fallback;
    }
}

void flagColumns(Work& w)
{
    TSessionInfo& s = w.s;
    const bool race = s.RunType == QLatin1String("R");
    // The stored total excludes the running flag period, which is added here: 600 s stored, 1000 s
    // elapsed and a flag begun at 900 give 700.
    const double g = s.GreenTime + s.ElapsedSeconds - s.FlagStartTime;
    const double y = s.YellowTime + s.ElapsedSeconds - s.FlagStartTime;
    // Session time runs from the start; without both clocks the elapsed time stands in.
    const double S = (s.FeedDateTime > 0 && s.StartDateTime > 0) ? (s.FeedDateTime - s.StartDateTime) * 86400.0
                                                                 : s.ElapsedSeconds;
    const QString yellowColumn = race ? QString::number(s.YellowLaps) + QStringLiteral(" L") : fmt(s.YellowTime);
    // With no red time recorded, the red column can show the session time that green and yellow do
    // not explain: 1000 s less 700 and 200 gives 100.
    const bool sessionTimeRed = w.in.SessionTime && s.StartDateTime > 0 && s.RedTime == 0;
    const QString yellowRunning = race ? QString::number(s.YellowLaps) + QStringLiteral(" L") : fmt(y - 1);

    const QChar flag = first(s.TrackStatus);
    if (flag == u'G') {
        w.set(3, fmt(std::trunc(g)));
        w.set(4, yellowColumn);
        w.set(5, fmt(sessionTimeRed ? std::max(0.0, S - g - s.YellowTime) : s.RedTime));
        w.picture(QStringLiteral("GREEN"), clLime);
    } else if (flag == u'R') {
        w.set(3, fmt(s.GreenTime));
        w.set(4, yellowColumn);
        w.set(5, fmt(sessionTimeRed ? std::max(0.0, S - s.GreenTime - s.YellowTime)
                                    : std::trunc(s.RedTime + S - s.FlagStartTime)));
        w.picture(QStringLiteral("RED"), clRed);
    } else if (flag == u'Y') {
        w.set(3, fmt(s.GreenTime));
        w.set(4, yellowRunning);
        w.set(5, fmt(sessionTimeRed ? std::max(0.0, S - y - s.GreenTime) : s.RedTime));
        w.picture(pitLaneText(s, QStringLiteral("YELLOW")), clYellow);
    } else if (flag == u'W') {
        // The white flag goes on showing the state before it. With none known, the "W" itself is
        // stored, which reaches the default case: the box text is emptied and columns 3 to 5 stay
        // untouched.
        if (s.PreviousTrackStatus.isEmpty())
            s.PreviousTrackStatus = s.TrackStatus;
        switch (first(s.PreviousTrackStatus).unicode()) {
        case u'G':
            w.set(3, fmt(g - 1));
            w.set(4, yellowColumn);
            w.set(5, fmt(s.RedTime));
            w.picture(QStringLiteral("GREEN"), clLime);
            break;
        case u'K':
            w.pictureText(QStringLiteral("CHECKERED"));
            break;
        case u'R':
            w.set(3, fmt(s.GreenTime));
            w.set(4, yellowColumn);
            w.set(5, fmt(std::trunc(s.RedTime + s.ElapsedSeconds - s.FlagStartTime)));
            w.picture(QStringLiteral("RED"), clRed);
            break;
        case u'Y':
            w.set(3, fmt(s.GreenTime));
            w.set(4, yellowRunning);
            w.set(5, fmt(s.RedTime));
            w.picture(pitLaneText(s, QStringLiteral("YELLOW")), clYellow);
            break;
        default:
            w.pictureText(QString());
            break;
        }
    } else {
        // A status with no known letter is shown as it came, on white.
        QString text = s.TrackStatus;
        TColor color = clWhite;
        if (flag == u'C') {
            text = QStringLiteral("COLD");
            color = clBlue;
        } else if (flag == u'K') {
            text = QStringLiteral("CHECKERED");
            color = clBlack;
        } else if (flag == u'U') {
            text = QStringLiteral("UNFLAGGED");
            color = clAqua;
        }
        w.set(3, fmt(s.GreenTime));
        w.set(4, longForm(RoundHalfEven(s.YellowTime)));
        w.set(5, longForm(RoundHalfEven(s.RedTime)));
        w.picture(text, color);
    }
}

} // namespace

TSessionStatusResult UpdateSessionInfo(const TSessionStatusInput& input)
{
    TSessionStatusResult out;
    out.FuelWindowFinishLap = input.FuelWindowFinishLap;
    if (LiveSessionInfo.TimeResolution < 1)
        LiveSessionInfo.TimeResolution = 1;
    const bool replaying = ReplayState.Replaying;
    TSessionInfo& source = replaying ? ReplayState.SessionInfo : LiveSessionInfo;
    DisplaySessionInfo = source;
    TSessionInfo& s = DisplaySessionInfo;
    // s refers to DisplaySessionInfo, so every change the helpers make lands in the displayed copy
    // and reaches the source record only at the end.
    Work w {input, out, s};

    clockFromComputer(w);
    w.set(0, s.TODText);
    if (input.SessionTime && s.FeedDateTime > 0 && s.StartDateTime > 0)
        w.set(1, fmt((s.FeedDateTime - s.StartDateTime) * 86400.0));
    else
        w.set(1, cut(s.ElapsedTimeText));

    const bool race = s.RunType == QLatin1String("R");
    if (!race || input.Column2Title == QLatin1String("TimeToGo"))
        w.set(2, cut(s.TimeToGoText));
    else
        lapsToGo(w);
    // Must follow lapsToGo, which can move the finish lap. The caller has to pass the returned
    // FuelWindowFinishLap into the next refresh, or an unchanged finish lap would look new again.
    if (race && s.FinishAtLap != out.FuelWindowFinishLap)
        CalculateFuelWindows();

    if (!s.TrackStatus.isEmpty())
        flagColumns(w);
    // Outside a running session the state name replaces the flag name, but the colour set for the
    // flag remains.
    if (s.SessionState != QLatin1String("In Progress")) {
        out.PictureSet = true;
        out.PictureText = s.SessionState;
    }
    // Comes after both possible texts so that either gets the prefix. An unset text is left alone,
    // as the box keeps its old one.
    if (replaying && out.PictureSet)
        out.PictureText.prepend(QStringLiteral("[REPLAY] "));
    // Oval qualifying overwrites the flag times, so this has to run after flagColumns.
    if (LiveTrackData.IsOval && s.RunType == QLatin1String("Q")) {
        for (int c = 3; c <= 5; ++c)
            w.set(c, QStringLiteral("--.---"));
    }

    out.FuelWindowFinishLap = s.FinishAtLap;
    source = s;
    return out;
}

// ---- the grid -------------------------------------------------------------

TSessionStatusModel::TSessionStatusModel(QObject* parent) : QAbstractTableModel(parent) {}

// Callers give column first, while the storage and Qt's index() take row first. Positions outside
// the 6 by 2 grid give an empty text.
QString TSessionStatusModel::cell(int col, int row) const
{
    if (col < 0 || col > 5 || row < 0 || row > 1)
        return {};
    return m_cells[size_t(row)][size_t(col)];
}

void TSessionStatusModel::setCell(int col, int row, const QString& text)
{
    if (col < 0 || col > 5 || row < 0 || row > 1)
        return;
    QString& c = m_cells[size_t(row)][size_t(col)];
    if (c == text)
        return;
    c = text;
    const QModelIndex i = index(row, col);
    // No roles are named, so views refresh the colours too, which depend on the text.
    Q_EMIT dataChanged(i, i);
}

TColor TSessionStatusModel::CellBackground(int col, const QString& text)
{
    switch (col) {
    case 0:
        return clSilver;
    case 1:
        return clWhite;
    case 2:
        if (text == QLatin1String("N/A"))
            return clRed;
        // Blue marks the starred texts built by stars().
        return text.contains(QLatin1Char('*')) ? clBlue : clSilver;
    case 3:
        return clLime;
    case 4:
        return clYellow;
    default:
        return clRed;
    }
}

TColor TSessionStatusModel::CellTextColor(int col, const QString& text)
{
    const TColor b = CellBackground(col, text);
    return b == clRed || b == clBlue ? clWhite : clBlack;
}

int TSessionStatusModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : 2;
}

int TSessionStatusModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 6;
}

QVariant TSessionStatusModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const QString& text = m_cells[size_t(index.row())][size_t(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return text;
    case Qt::BackgroundRole:
        return QBrush(QColor::fromRgb(Color32(CellBackground(index.column(), text))));
    case Qt::ForegroundRole:
        return QBrush(QColor::fromRgb(Color32(CellTextColor(index.column(), text))));
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

Qt::ItemFlags TSessionStatusModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- the track-state box --------------------------------------------------

TPitStatusBox::TPitStatusBox(QWidget* parent) : QWidget(parent)
{
    fitWidestFlag();
}

// The box keeps room for the widest flag name in its font, however narrow the
// status row gets beside a docked map; a longer state text is cut with an ellipsis.
void TPitStatusBox::fitWidestFlag()
{
    const QFontMetrics fm(font());
    // The 8 extra pixels exceed the 4 that paintEvent holds back, so "CHECKERED" fits uncut at the
    // minimum width.
    setMinimumSize(std::max(60, fm.horizontalAdvance(QStringLiteral("CHECKERED")) + 8), 20);
}

void TPitStatusBox::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The minimum width was measured in the old font, so it is measured again.
    if (event->type() == QEvent::FontChange)
        fitWidestFlag();
}

void TPitStatusBox::setStatus(const QString& text, TColor color)
{
    if (text == m_text && color == m_color)
        return;
    m_text = text;
    m_color = color;
    update();
}

void TPitStatusBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgb(Color32(m_color)));
    const bool light = m_color == clBlue || m_color == clRed || m_color == clBlack;
    p.setPen(light ? Qt::white : Qt::black);
    const QFontMetrics fm(font());
    const QString text = lv::fittedText(fm, m_text, width() - 4);
    // Centres the fitted text: 60 pixels in a box of 100 start at 20. The lower bound of 0 keeps
    // the start inside a box smaller than its text.
    const int x = std::max(0, (width() - fm.horizontalAdvance(text)) / 2);
    const int y = std::max(0, (height() - fm.height()) / 2);
    // drawText places the baseline, not the top, so the ascent is added.
    p.drawText(x, y + fm.ascent(), text);
}
