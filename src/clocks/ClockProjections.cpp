// Lap and finish projections of the clock window: laps to go or possible with
// the projected finish, the team car's projection, the time to go at the
// leader's crossing and the current/total lap counts. The session values the
// projections adjust (laps to go, laps remaining) stay local to the tick:
// the status grid owns those fields of the display copy.

#include "clocks/ClockTicks.h"

#include "util/Colors.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QLabel>

#include <cmath>
#include <optional>

namespace {

// Both letters end the projections. LapsToGo still tells them apart, showing CHECKERED for K and
// an empty label for C.
bool endOfRace(char16_t flag)
{
    return flag == u'C' || flag == u'K';
}

// n + "L = " + the projected time.
QString lapsText(int64_t n, double seconds)
{
    return QString::number(n) + QStringLiteral("L = ") + FTV(true, 3, seconds);
}

// Outside a race: the laps the team car can still start on its best lap after
// its out-lap section, while the flag lets it run; nothing without those times.
std::optional<int64_t> lapsPossible(const TSessionInfo& S, char16_t flag)
{
    const int32_t O = TClockTicks::OutLapSection();
    // The best lap is the divisor below, so it has to be above 0 here.
    if (O <= 0 || OwnCar.BestLapTime <= 0 || endOfRace(flag) || flag == u'U')
        return std::nullopt;
    // With 600 s to go, an out-lap section of 100000 ticks, a best lap of 90000 ticks and
    // resolution 1, (600000 - 100000) / 90000 is 5.55, cut to 5. Adding 1 counts the lap begun
    // before time runs out, giving 6.
    return int64_t(std::trunc((S.TimeToGo * 1000.0 * TClockTicks::Res() - O) / double(OwnCar.BestLapTime))) + 1;
}

// n laps possible and when they end.
QString lapsPossibleText(int64_t n)
{
    // Continuing that example, 6 * 90000 + 100000 ticks is 640 s. This exceeds the 600 s left
    // because the last lap ends after time is up.
    return lapsText(n, TClockTicks::s(double(n) * double(OwnCar.BestLapTime) + TClockTicks::OutLapSection()));
}

} // namespace

// Outside a race the label falls back from possible laps to the remaining time and then to N/A. In
// a race the finish is projected from the leader's elapsed time and projected lap time; while
// either is missing, the plain lap count is shown.
bool TClockTicks::LapsToGo(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    const char16_t flag = Flag(S.TrackStatus);
    if (!InRace()) {
        if (const std::optional<int64_t> n = lapsPossible(S, flag)) {
            w.SetCaption(QStringLiteral("Laps Possible with time remaining"));
            w.SetLabelText(lapsPossibleText(*n));
        } else if (S.SessionDuration > 0) {
            w.SetCaption(QStringLiteral("Time To Go"));
            w.SetLabelText(StripDecimals(S.TimeToGoText));
        } else {
            w.SetCaption(QStringLiteral("Laps To Go"));
            w.SetLabelText(QStringLiteral("N/A"));
        }
        return true;
    }

    int32_t lapsToGo = S.LapsToGo;
    int32_t remaining = S.LapsRemainingAtEnd;
    // A count above 65000 is treated as no count. That test comes first, so it also holds under U,
    // where otherwise the full distance stands in.
    if (lapsToGo > 65000 || endOfRace(flag))
        lapsToGo = 0;
    else if (flag == u'U')
        lapsToGo = S.FinishAtLap;

    const TCompetitorInfo* p1 = P1();
    const int32_t leaderLapTime = ProjectedLeaderLapTime;
    if (p1 && p1->ElapsedTime > 0 && leaderLapTime > 0) {
        const auto restoreColors = [&w] {
            // The colours are set only when they differ from the window's own, so an unchanged
            // label is not restyled at every tick.
            if (w.LabelColor() != w.BackColor)
                w.SetLabelColors(w.BackColor, ContrastTextColor(w.BackColor, clBlack));
        };
        if (endOfRace(flag)) {
            restoreColors();
            w.SetCaption(QStringLiteral("Laps To Go"));
            w.SetLabelText(flag == u'K' ? QStringLiteral("CHECKERED") : QString());
        } else if (lapsToGo > 0 || remaining > 0) {
            int64_t n;
            // The smaller positive count is used. With 20 laps to go and none remaining by time, n
            // is 20. With 20 and 12, a finish at lap 50 and a leader on 40 laps, the 12 is cut to
            // 50 - 40 = 10.
            if (lapsToGo > 0 && (remaining <= 0 || remaining > lapsToGo)) {
                n = lapsToGo;
            } else if (S.FinishAtLap > 0) {
                remaining = std::min(remaining, S.FinishAtLap - p1->Laps);
                n = remaining;
            } else {
                n = remaining;
            }
            // 10 laps of 90000 ticks after 3600000 elapsed give 4500000 ticks, or 4500 s at
            // resolution 1. The caption adds the start and the pit window inside s() because they
            // are ticks, and RedTime outside it because it is already in seconds.
            const double finish = double(n) * leaderLapTime + double(p1->ElapsedTime);
            w.SetLabelText(lapsText(n, s(finish)));
            if (!w.HideBorders())
                w.SetCaption(QStringLiteral("End Of Race: ")
                             + FTV(true, 3, s(double(S.StartTime) + S.PitWindowTime + finish) + S.RedTime)
                             + QStringLiteral(" using ") + FTV(true, S.NullTime, s(leaderLapTime)));
        } else {
            // No laps left but no ending flag yet: text and caption stay as the last tick wrote
            // them.
            restoreColors();
        }
        return true;
    }
    w.SetCaption(QStringLiteral("Laps To Go"));
    w.SetLabelText(S.SessionDuration > 0 ? lapsText(lapsToGo, S.SessionDuration)
                                         : QString::number(lapsToGo) + QLatin1Char('L'));
    return true;
}

bool TClockTicks::TeamLapsToGo(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    const char16_t flag = Flag(S.TrackStatus);
    if (!InRace()) {
        if (const std::optional<int64_t> n = lapsPossible(S, flag)) {
            // A count above 65000 is shown as 0 laps.
            w.SetLabelText(lapsPossibleText(*n > 65000 ? 0 : *n));
        } else {
            w.SetLabelText(QString::number(OwnCar.LapsToGo));
        }
        w.SetCaption(QStringLiteral("Team Laps To Go"));
        return true;
    }
    if (DisplayOrder.length() >= 2 && OwnCar.ElapsedTime > 0
        && (OwnCar.AverageLapTime > 0 || OwnCar.AverageLapTimeOverride > 0)) {
        // At the end of the race LapsToGo may be 0, and the projected finish is then the car's own
        // elapsed time. If none of these conditions holds, the label keeps its last value.
        if (OwnCar.LapsToGo > 0 || endOfRace(flag) || flag == u'U') {
            // A lap time override wins over the measured average, and the caption says so.
            const bool overridden = OwnCar.AverageLapTimeOverride > 0;
            const int32_t a = overridden ? OwnCar.AverageLapTimeOverride : OwnCar.AverageLapTime;
            const int64_t n = OwnCar.LapsToGo;
            const double finish = double(n) * a + double(OwnCar.ElapsedTime);
            w.SetLabelText(lapsText(n, s(finish)));
            if (!w.HideBorders())
                w.SetCaption(QStringLiteral("Team End Of Race: ")
                             + FTV(true, 3, s(double(S.StartTime) + S.PitWindowTime + finish))
                             + (overridden ? QStringLiteral(" using OVERRIDE ") : QStringLiteral(" using "))
                             + FTV(true, S.NullTime, s(a)));
        }
        return true;
    }
    w.SetCaption(QStringLiteral("Team Laps To Go"));
    w.SetLabelText(lapsText(S.LapsToGo, S.SessionDuration));
    return true;
}

bool TClockTicks::TTGatSF(TfrmCustomWindow& w)
{
    const TCompetitorInfo* p1 = P1();
    if (!p1)
        return false;
    // The duration is in seconds and the leader's elapsed time in ticks: 3600 s less 3510000 ticks
    // at resolution 1 leaves 90 s.
    w.SetLabelText(FTV(true, 3, DisplaySessionInfo.SessionDuration - s(double(p1->ElapsedTime))));
    return true;
}

bool TClockTicks::CurrentTotalLaps(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    if (!InRace()) {
        w.SetLabelText(QString::number(S.FinishAtLap));
        return true;
    }
    const auto over = [](int64_t a, int64_t b) { return QString::number(a) + QStringLiteral(" / ") + QString::number(b); };
    // Places in DisplayOrder start at index 1, so a length of 2 is the least that holds a leader.
    if (S.TrackStatus == QLatin1String("C") && DisplayOrder.length() >= 2) {
        const int32_t leaderLap = DisplayOrder[1].Laps;
        w.SetLabelText(over(leaderLap, leaderLap));
    } else if (S.FinishAtLap > 0
               && (S.SessionDuration < 1 || int64_t(S.LeaderLap) + S.LapsRemainingAtEnd > S.FinishAtLap)) {
        // The lap limit serves as the total for a race without a duration, or when the projected
        // laps go beyond it: lap 30 with 25 remaining passes a limit of 50 and gives "30 / 50". A
        // leader at or past the limit shows his own lap on both sides, except under K, which keeps
        // the limit.
        if (S.LeaderLap < S.FinishAtLap || Flag(S.TrackStatus) == u'K')
            w.SetLabelText(over(S.LeaderLap, S.FinishAtLap));
        else
            w.SetLabelText(over(S.LeaderLap, S.LeaderLap));
    } else {
        // Time ends the race before the lap limit: lap 30 with 10 remaining gives "30 / 39".
        w.SetLabelText(over(S.LeaderLap, int64_t(S.LeaderLap) + S.LapsRemainingAtEnd - 1));
    }
    return true;
}

bool TClockTicks::TeamCurrentTotalLaps(TfrmCustomWindow& w)
{
    // Guards the array access when no team car is in the display list.
    if (OwnCarIndex < 0 || OwnCarIndex >= DisplayCompetitors.length())
        return false;
    const TCompetitorInfo& t = DisplayCompetitors[OwnCarIndex];
    const auto over = [](int64_t a, int64_t b) { return QString::number(a) + QStringLiteral(" / ") + QString::number(b); };
    if (t.CarNumber.isEmpty()) {
        w.SetLabelText(QStringLiteral("N/A"));
    } else if (!InRace()) {
        w.SetLabelText(QString::number(t.CurrentLapNumber));
    } else if (t.LapsToGo > 0) {
        const int64_t sum = int64_t(t.LapsToGo) + t.Laps;
        // The total is laps done plus laps to go. With 49 done and 1 to go it is 50, and a current
        // lap number of 51 is shown as "50 / 50".
        w.SetLabelText(t.CurrentLapNumber > sum ? over(sum, sum) : over(t.CurrentLapNumber, sum));
    } else {
        w.SetLabelText(over(t.CurrentLapNumber, DisplaySessionInfo.FinishAtLap));
    }
    return true;
}
