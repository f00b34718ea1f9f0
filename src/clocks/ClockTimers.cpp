// The clock types a team arms by hand: countdowns with colour stages, the
// penalty that starts at the next green, guaranteed green time, the fuel to
// add, the pit-lane time and the moment to leave the box; their commands and
// their part of the tick.

#include "clocks/ClockTicks.h"

#include "shell/ProgramOptions.h"
#include "model/Registry.h"
#include "platform/SVATimer.h"
#include "platform/ui/Dialogs.h"
#include "shell/PopupSupport.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QAction>
#include <QLabel>

#include <cmath>

namespace {

// The time-of-day part of a day count, sign dropped: whole seconds and milliseconds.
void splitDayFraction(double days, int64_t& seconds, int& ms)
{
    // -1.25 days gives 0.25, hence 21600 s and 0 ms. The remainder is needed because a fraction
    // just short of 1 can round up to 86400000 ms, a full day, which has to become 0. Callers
    // restore the sign by comparing the two times themselves.
    double d = std::fabs(days);
    d -= std::floor(d);
    const int64_t total = std::llround(d * 86400000.0) % 86400000;
    seconds = total / 1000;
    ms = int(total % 1000);
}

// The last section entry of a followed car, or null.
const TSectionTimes* lastSection(const TCompetitorInfo& car)
{
    // The pointer leads into the car's own array, so it is good only until that array changes.
    const auto& sections = std::as_const(car.SectionTimes);
    return sections.length() > 0 ? &sections[sections.length() - 1] : nullptr;
}

// An answer in milliseconds, then formatted and read back as a time of day (days).
bool durationDays(const QString& answer, double& days)
{
    // Going through text turns a duration into a fraction of a day: 300000 ms is written as the
    // time for 300 s and read back as 300 / 86400, about 0.00347. That can be added directly to a
    // feed time. A blank answer is refused whatever the parser makes of it.
    bool ok = false;
    const int32_t ms = ParseTimeTextMs(answer, &ok);
    if (!ok || answer.trimmed().isEmpty())
        return false;
    const QString text = FormatTimeValue(false, 3, ms / 1000.0);
    return ReadTimeOfDay(text, days);
}

// The window's timer stands while a command asks its questions.
class TimerHold {
public:
    // Stops the ticks, so that none rewrites the label or the targets while a question is open.
    explicit TimerHold(TfrmCustomWindow& w)
        : m_w(w)
    {
        m_w.tmrDisplay->setEnabled(false);
    }
    // Runs on every way out of a command, early returns included. The timer then follows the
    // window's visibility, not the state it had before.
    ~TimerHold() { m_w.tmrDisplay->setEnabled(m_w.isVisible()); }
    // A copy would restart the timer when it went away, while the command was still asking.
    TimerHold(const TimerHold&) = delete;
    TimerHold& operator=(const TimerHold&) = delete;

private:
    TfrmCustomWindow& m_w;
};

} // namespace

// ---- the tick -----------------------------------------------------------------------------

bool TClockTicks::Countdown(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    double v = 0;
    // A positive BaseTime with no target is an elapsed-time target in milliseconds, still waiting
    // for the session's start.
    if (w.BaseTime > 0 && w.TargetTime == 0) {
        // An elapsed-time target is placed on the clock once the start is known.
        if (LiveSessionInfo.StartDateTime > 0) {
            // TargetTime is in days: 5400000 ms is 0.0625, so a start of 45000.5 gives 45000.5625.
            // Setting BaseTime to -1 makes the conversion happen once; the countdown to the new
            // target is shown from the next tick on.
            w.TargetTime = LiveSessionInfo.StartDateTime + w.BaseTime / 86400000.0;
            w.BaseTime = -1;
        } else {
            v = w.BaseTime / 1000.0;
            w.SetLabelText(FTV(true, 0, v));
        }
    } else if (w.TargetTime > 0) {
        double now = 0;
        if (FeedTimeOfDay(S, now)) {
            // A target above 1 carries a date, while the feed gives only a time of day, so the
            // current day is added first. With a start of 45000.5 and 3600 s elapsed, a feed time
            // of 0.54167 becomes 45000.54167, which leaves 1800 s to a target of 45000.5625.
            if (w.TargetTime > 1) {
                now = std::trunc(S.ElapsedSeconds / 86400.0 + S.StartDateTime) + now;
                // No usable start date: the day is borrowed from the target, so that both sides
                // can be compared.
                if (now < 1)
                    now = std::trunc(w.TargetTime) + now;
            }
            int64_t seconds = 0;
            int ms = 0;
            splitDayFraction(w.TargetTime - now, seconds, ms);
            v = double(seconds) + ms / 1000.0;
            // The split dropped the sign; a target already passed has to count as negative for the
            // text and the stages.
            if (now > w.TargetTime)
                v = -v;
            w.SetLabelText(FTV(true, 0, v));
        }
    }
    // The stages get seconds. The value is 0 when there is no target or the feed time can't be
    // read.
    w.applyStages(v);
    return true;
}

bool TClockTicks::Penalty(TfrmCustomWindow& w)
{
    const TSessionInfo& L = LiveSessionInfo;
    // Two phases: while armed, the live record is watched for green; after that the count runs on
    // the clock of the display copy.
    if (w.PenaltyWaiting) {
        // Armed: the first tick that sees green starts it.
        if (Flag(L.TrackStatus) != u'G')
            return false;
        double now = 0;
        // Without a feed time the window stays armed and the next tick tries again, because the
        // end can't be placed without a start.
        if (!FeedTimeOfDay(L, now))
            return false;
        w.PenaltyWaiting = false;
        // Both terms are days: a start at 0.5 and a duration of 0.00347 end at 0.50347.
        w.TargetTime = now + w.PenaltyDuration;
        QString tod = L.TODText;
        // The feed's time text may carry an asterisk, which is kept out of the caption.
        if (const qsizetype star = tod.indexOf(QLatin1Char('*')); star >= 0)
            tod.remove(star, 1);
        w.SetCaption(QStringLiteral("Penalty Clock - started at: ") + tod);
    }
    double now = 0;
    if (w.TargetTime <= 0 || !FeedTimeOfDay(DisplaySessionInfo, now))
        return false;
    int64_t seconds = 0;
    int ms = 0;
    splitDayFraction(w.TargetTime - now, seconds, ms);
    QString text = FTV(true, 3, double(seconds));
    // The split gives no sign, so this comparison decides it: red up to and including the target,
    // then a minus sign and lime.
    if (now <= w.TargetTime) {
        w.SetLabelBackground(clRed);
    } else {
        text = QLatin1Char('-') + text;
        w.SetLabelBackground(clLime);
    }
    w.SetLabelText(StripDecimals(text));
    return true;
}

bool TClockTicks::GuaranteedGreen(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    const bool green = Flag(S.TrackStatus) == u'G';
    // A window that never ran the command (loaded from its settings) counts from 0.
    const double base = s(std::max(w.BaseTime, 0));
    // Under green the running stretch is added to the stored total: 600 s stored, 2000 s elapsed,
    // a flag start at 1900 s and a base of 100 s give 600 s. Under another flag the same figures
    // give 600 - 100 = 500 s. BaseTime is in ticks here, not in milliseconds as in Countdown.
    double g = green ? S.GreenTime + S.ElapsedSeconds - S.FlagStartTime - base : S.GreenTime - base;
    // 0 means that no amount was set: the label then counts green time up instead of counting the
    // guarantee down.
    if (w.GuaranteedGreen == 0) {
        if (!green)
            g = RoundHalfEven(g);
        w.SetLabelText(FTV(true, 0, g));
    } else {
        // 1800 s guaranteed less 600 s of green shows 1200 s left. After 1830 s of green the
        // difference is -30 s, and the minus sign is turned into a plus.
        QString text = FTV(true, 0, s(w.GuaranteedGreen) - g);
        // Green beyond the guaranteed amount shows as the overrun.
        if (const qsizetype minus = text.indexOf(QLatin1Char('-')); minus >= 0)
            text[minus] = QLatin1Char('+');
        w.SetLabelText(text);
    }
    return true;
}

bool TClockTicks::Fueling(TfrmCustomWindow& w)
{
    if (!HasTeamCar())
        return false;
    const TSessionInfo& L = LiveSessionInfo;
    QString text;
    if (InRace()) {
        const auto& laps = std::as_const(OwnCar.LapTimes);
        // A lap without an entry counts as no fuel used, so the array is not read outside its
        // range.
        const double used = laps.isValidIndex(OwnCar.Laps) ? laps[OwnCar.Laps].FuelUsedSincePit : 0.0;
        // No more can be added than the tank holds, whatever the recorded use.
        const double fuel = std::min(OwnCar.FuelCapacity, used);
        const auto F = [](double v) { return FormatFixedSeconds(v, 6, 1); };
        // Only the displayed amount is converted to litres. The fuelling time below uses the
        // unconverted amount, so the flow rate has to be in gallons per second too.
        const QString amount = L.Metric ? F(fuel * 3.7854118) + QStringLiteral(" L (") : F(fuel) + QStringLiteral(" gal (");
        const double p = PitStopTime / double(LRes()) / 1000.0;
        // Without a flow rate the fuelling term is 0.0 s and the total the fixed time.
        const double f = FuelFlowRate > 0 ? fuel / FuelFlowRate : 0.0;
        // 15 gallons at 1.5 per second take 10 s; with 8000 ticks of fixed stop time at resolution
        // 1 the total is 18 s.
        const double total = FuelFlowRate > 0 ? p + f : p;
        text = QStringLiteral("ADD: ") + amount + F(f) + QStringLiteral("s + ") + F(p) + QStringLiteral("s = ") + F(total)
               + QStringLiteral("s)");
    }
    // Outside a race the text is empty, which leaves the bare title and an empty label.
    w.SetCaption(QStringLiteral("Fueling: ") + text);
    w.SetLabelText(text);
    return true;
}

bool TClockTicks::PitTimer(TfrmCustomWindow& w)
{
    // A window without a follow car takes the team car, so the clock works before the user has
    // chosen one.
    if (w.FollowCar.CarNumber.isEmpty())
        w.FollowCar = OwnCar;
    const TSessionInfo& L = LiveSessionInfo;
    w.SetCaption(QStringLiteral("Pit Lane Timer for Car #") + w.FollowCar.CarNumber);
    const TSectionTimes* e = lastSection(w.FollowCar);
    if (w.FollowCar.Status == QLatin1String("In Pit") && e && e->EntryTime > 0) {
        // A dated entry is preferred: 0.01 days after the start is 864 s, so at 900 s elapsed the
        // car has been in for 36 s. Without a date the entry's ticks are measured from the
        // session's start ticks.
        w.SetLabelText(FTV(true, 0, e->EntryDateTime > 0
                                        ? L.ElapsedSeconds - (e->EntryDateTime - L.StartDateTime) * 86400.0
                                        : L.ElapsedSeconds - sL(double(e->EntryTime) - L.StartTime)));
    } else if (e) {
        // Out of the pits, the last section's recorded time is shown, with the smaller of the two
        // digit settings.
        w.SetLabelText(FTV(true, std::min(ResultsDigits, L.NullTime), sL(e->SectionTime)));
    } else {
        w.SetLabelText(QStringLiteral("N/A"));
    }
    return true;
}

bool TClockTicks::PitLaunchTimer(TfrmCustomWindow& w)
{
    if (w.FollowCar.CarNumber.isEmpty())
        w.FollowCar = OwnCar;
    const TSessionInfo& L = LiveSessionInfo;
    const TSectionTimes* e = lastSection(w.FollowCar);
    if (w.FollowCar.Status == QLatin1String("In Pit") && e && e->EntryTime > 0) {
        w.SetCaption(QStringLiteral("Leave Pit Box Timer for Car #") + w.FollowCar.CarNumber + QStringLiteral(", Pit Time:")
                     + FTV(true, 0, sL(w.MinPitTime)) + QStringLiteral(", Box To Out:") + FTV(true, 0, sL(w.BoxToOutTime)));
        const bool dated = e->EntryDateTime > 0;
        // Time left before leaving the box: entry plus minimum pit time, less the drive from box
        // to exit, less now. An entry at 864 s, a 60 s minimum, 15 s to the exit and 890 s elapsed
        // leave 864 + 45 - 890 = 19 s.
        const double r = dated ? (e->EntryDateTime - L.StartDateTime) * 86400.0 + sL(double(w.MinPitTime) - w.BoxToOutTime)
                                     - L.ElapsedSeconds
                               : sL(double(e->EntryTime) - L.StartTime + w.MinPitTime - w.BoxToOutTime) - L.ElapsedSeconds;
        w.SetLabelText(FTV(true, 0, r));
        // Lime means go. It comes on just before zero, at under 0.5 s for a dated entry and under
        // 1 s for one in ticks, and stays on once the time is negative.
        w.SetLabelBackground(r < (dated ? 0.5 : 1.0) ? clLime : w.BackColor);
    } else {
        w.SetLabelText(QStringLiteral("N/A"));
        // Takes the lime away again once the car has left, so it does not linger until the next
        // stop.
        w.SetLabelBackground(w.BackColor);
    }
    return true;
}

// ---- colour stages ------------------------------------------------------------------------

void TfrmCustomWindow::applyStages(double v)
{
    if (Stages.empty())
        return;
    // Finds the last stage whose time has been reached and takes the colour of the one after it,
    // so a stage's colour shows while the value is below its time. With stages at 10 and 30, a
    // value of 5 takes the first colour, 20 the second, and 30 or more the window's own. This
    // needs the times in ascending order.
    int i = int(Stages.size()) - 1;
    while (i >= 0 && !(Stages[size_t(i)].Time <= v))
        --i;
    const size_t k = size_t(i + 1);
    SetLabelBackground(k < Stages.size() ? Stages[k].Color : BackColor);
}

void TfrmCustomWindow::SetNumberofStages()
{
    const TimerHold hold(*this);
    const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Set Number of Color Stages"),
                                                          QStringLiteral("Enter number of color stages to define."),
                                                          QString::number(Stages.size()));
    if (!answer)
        return;
    int32_t n = 0;
    // A negative number is no number of stages either.
    if (!TryParseInt32(answer->trimmed(), n) || n < 0) {
        lv::ShowMessage(QLatin1Char('"') + *answer + QStringLiteral("\" is not a valid number of stages. Please try again."));
        return;
    }
    // Stages already defined keep their values and are offered as proposals; a smaller number
    // drops them from the end. More than 100 are cut to 100.
    Stages.resize(size_t(std::min(n, 100)));
    for (size_t i = 0; i < Stages.size(); ++i) {
        const std::optional<QString> t = popups::AskText(
            this, QStringLiteral("Stage ") + QString::number(i + 1),
            QStringLiteral("Enter time to change background color. Enter from lowest to hightest value."),
            popups::GeneralText(Stages[i].Time));
        // Leaves the loop rather than the method, so that the stages entered so far are still
        // saved.
        if (!t)
            break;
        const std::optional<double> seconds = popups::ReadNumber(t->trimmed());
        if (!seconds) {
            lv::ShowMessage(QLatin1Char('\'') + t->trimmed() + QStringLiteral("' is not a valid floating point value"),
                            lv::MessageKind::Error);
            break;
        }
        Stages[i].Time = *seconds;
        // Cancelling the colour keeps the stage's present one and goes on to the next stage.
        if (const std::optional<TColor> c = popups::AskColor(this, Stages[i].Color))
            Stages[i].Color = *c;
    }
    SaveClockSettings(nullptr);
}

// ---- commands -----------------------------------------------------------------------------

void TfrmCustomWindow::SetCountdownToClock(QAction*)
{
    const TimerHold hold(*this);
    TypeItem(TClockType::CountdownTo)->setChecked(true);
    const TSessionInfo& L = LiveSessionInfo;
    // Without a target the current feed time is proposed, or 0 when it can't be read.
    if (TargetTime == 0 && !L.TODText.isEmpty()) {
        double t = 0;
        TargetTime = FeedTimeOfDay(L, t) ? t : 0;
    }
    const std::optional<QString> answer =
        popups::AskText(this, QStringLiteral("Countdown to.."),
                        QStringLiteral("Set Target time. Include AM/PM for TOD versus ElapsedTime."), TimeOfDayText(TargetTime));
    // Cancelling is handled like confirming the proposal: the text of the present target goes down
    // the same path.
    const QString text = answer.value_or(TimeOfDayText(TargetTime));
    SetCaption(QStringLiteral("Countdown to ") + text);
    // A capital A, P or M marks a time of day: "2:30 PM" goes to TargetTime. "1:30:00" has none
    // and is taken as elapsed time in BaseTime.
    if (text.contains(QLatin1Char('A')) || text.contains(QLatin1Char('P')) || text.contains(QLatin1Char('M'))) {
        double t = 0;
        if (ReadTimeOfDay(text, t)) {
            BaseTime = -1;
            TargetTime = t;
            SetTitle();
        } else {
            lv::ShowMessage(QStringLiteral("Error setting Target Time, please re-enter"));
        }
    } else {
        // Countdown converts an elapsed-time target only while TargetTime is 0, so an old target
        // has to be cleared first.
        TargetTime = 0;
        bool ok = false;
        const int32_t ms = ParseTimeTextMs(text, &ok);
        if (ok)
            BaseTime = ms;
        SetTitle();
    }
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetCountDownFromClock(QAction*)
{
    const TimerHold hold(*this);
    TypeItem(TClockType::CountDownFrom)->setChecked(true);
    const TSessionInfo& L = LiveSessionInfo;
    double now = 0;
    const bool known = FeedTimeOfDay(L, now);
    if (TargetTime == 0)
        TargetTime = now;
    // The difference in days times 86400 gives seconds: 0.51 less 0.50 proposes 864 s.
    const QString proposal = known ? FormatTimeValue(false, 3, (TargetTime - now) * 86400.0) : QString();
    const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Countdown from.."), QStringLiteral("h:mm:ss"), proposal);
    double d = 0;
    if (answer && known && durationDays(*answer, d)) {
        // The feed time was read before the question, so the count runs from the moment the
        // command was opened. Without a feed time there is nothing to add to, and the answer ends
        // in the message below.
        TargetTime = now + d;
        SetTitle();
    } else if (answer) {
        lv::ShowMessage(QStringLiteral("Error setting Countdown Clock, please re-enter"));
    }
    SaveClockSettings(nullptr);
}

void TfrmCustomWindow::SetPenaltyClock(QAction*)
{
    const TimerHold hold(*this);
    TypeItem(TClockType::PenaltyClock)->setChecked(true);
    const TSessionInfo& L = LiveSessionInfo;
    SetCaption(QStringLiteral("Penalty Clock - WAITING FOR GREEN"));
    double now = 0;
    const bool known = FeedTimeOfDay(L, now);
    QString proposal;
    // A first penalty proposes a fixed time, which depends on the session code; a later one
    // proposes what is left of the running penalty.
    if (TargetTime == 0)
        proposal = L.SessionCode.size() > 1 && L.SessionCode.startsWith(QLatin1Char('A')) ? QStringLiteral("4:00")
                                                                                          : QStringLiteral("8:00");
    else if (known)
        proposal = FormatTimeValue(false, 3, (TargetTime - now) * 86400.0);
    const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Penalty Clock"), QStringLiteral("h:mm:ss"), proposal);
    // An earlier penalty's target and duration are still untouched at this point.
    if (!answer)
        return;
    SetLabelText(*answer);
    double d = 0;
    if (!durationDays(*answer, d)) {
        lv::ShowMessage(QStringLiteral("Error setting Countdown Clock, please re-enter"));
        return;
    }
    // Armed: the tick starts it at the first green it sees; the command returns at once.
    PenaltyDuration = d;
    PenaltyWaiting = true;
    // Drops the end of an earlier penalty; the tick sets the new one when green comes.
    TargetTime = 0;
}

// Without a sender no questions are asked and the base is 0. The timer is kept running here, with
// no TimerHold, so the clock goes on behind the questions.
void TfrmCustomWindow::setGuaranteedGreenTime(QAction* sender)
{
    TypeItem(TClockType::GuaranteedGreenTime)->setChecked(true);
    tmrDisplay->setEnabled(true);
    const TSessionInfo& L = LiveSessionInfo;
    const int32_t res = TClockTicks::LRes();
    if (L.GreenTime == 0 || !sender) {
        BaseTime = 0;
    } else {
        // The same sum as in the tick, so the proposal includes the green stretch still running.
        const double current = TClockTicks::Flag(L.TrackStatus) == u'G' ? L.GreenTime + L.ElapsedSeconds - L.FlagStartTime
                                                                          : L.GreenTime;
        const std::optional<QString> answer =
            popups::AskText(this, QStringLiteral("Reset Green Time Start Point"),
                            QStringLiteral("Enter the Current Green Time to calculate from."), FormatTimeValue(false, 3, current));
        bool ok = false;
        const double seconds = answer ? ParseTimeText(*answer, &ok) : 0;
        // Seconds become ticks: 125.5 s at resolution 1 is 125500. A cancelled or unreadable
        // answer falls back to the stored green total, without the running stretch.
        BaseTime = answer && ok ? FloatToInt32(std::trunc(seconds * 1000.0 * res))
                                : FloatToInt32(std::trunc(L.GreenTime * 1000.0 * res));
    }
    if (sender) {
        const std::optional<QString> answer =
            popups::AskText(this, QStringLiteral("Guaranteed Green Time"), QStringLiteral("Enter amount of Guaranteed Green Time"),
                            FormatTimeValue(false, 3, TClockTicks::sL(GuaranteedGreen)));
        bool ok = false;
        const int32_t ms = answer ? ParseTimeTextMs(*answer, &ok) : 0;
        // Cancelled or unreadable means 0, which makes the tick count green time up.
        GuaranteedGreen = answer && ok ? FloatToInt32(double(ms) * res) : 0;
    }
    const QString initial = QStringLiteral("(initial Green Time: ") + FormatTimeValue(true, 0, TClockTicks::sL(BaseTime))
                            + QLatin1Char(')');
    if (GuaranteedGreen == 0)
        SetCaption(BaseTime < 1 ? QStringLiteral("Guaranteed Green Time") : QStringLiteral("Guaranteed Green Time ") + initial);
    else
        SetCaption(QStringLiteral("Guaranteed Green Time ") + FormatTimeValue(true, 0, TClockTicks::sL(GuaranteedGreen))
                   + (BaseTime >= 1 ? QLatin1Char(' ') + initial : QString()));
}

void TfrmCustomWindow::pitTimePrompts()
{
    const int32_t res = TClockTicks::LRes();
    // Proposes the value in seconds and stores the answer in ticks. It returns false and leaves
    // the value alone when the answer is cancelled or unreadable.
    const auto ask = [this, res](const QString& title, const QString& prompt, int& value) {
        const std::optional<QString> answer =
            popups::AskText(this, title, prompt, FormatTimeValue(true, 3, TClockTicks::sL(value)));
        bool ok = false;
        const int32_t ms = answer ? ParseTimeTextMs(*answer, &ok) : 0;
        if (!answer || !ok)
            return false;
        value = FloatToInt32(double(ms) * res);
        return true;
    };
    // The second question comes only after a valid first answer.
    if (ask(QStringLiteral("Minimum REQUIRED Pit Stop Time"), QStringLiteral("Enter Minimum Required Pit Stop Time"), MinPitTime))
        ask(QStringLiteral("Pit Box To Pit Out Time"), QStringLiteral("Pit Box To Pit Out Time"), BoxToOutTime);
    // Rewritten even after a cancel, in the same wording as the tick of PitLaunchTimer.
    SetCaption(QStringLiteral("Leave Pit Box Timer for Car #") + FollowCar.CarNumber + QStringLiteral(", Pit Time:")
               + FormatTimeValue(true, 0, TClockTicks::sL(MinPitTime)) + QStringLiteral(", Box To Out:")
               + FormatTimeValue(true, 0, TClockTicks::sL(BoxToOutTime)));
}

void TfrmCustomWindow::mnuSetFollowCarClick()
{
    if (FollowCar.CarNumber.isEmpty())
        FollowCar = OwnCar;
    const std::optional<QString> answer = popups::AskText(this, QStringLiteral("Set Follow Car"),
                                                          QStringLiteral("Enter Car Nr to follow, blank to reset to TeamCar"),
                                                          FollowCar.CarNumber);
    if (!answer)
        return;
    const QString number = answer->trimmed();
    // The team's own number is treated like a blank answer and needs no lookup.
    if (number.isEmpty() || number == OwnCar.CarNumber) {
        FollowCar = OwnCar;
        return;
    }
    // Looked up only: a clock never adds a car to the session.
    const int32_t i = FindOrAddCompetitor(number, -1, false);
    // A number that was not found leaves the present follow car in place.
    if (i < 0 || i >= LiveCompetitors.length()) {
        lv::ShowMessage(QStringLiteral("Could not find Car ") + number);
        return;
    }
    FollowCar = LiveCompetitors[i];
}
