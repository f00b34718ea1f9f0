// The table of clock types and the tick of the simpler ones: clocks, flag
// totals and flag times, lap timers, weather, passes, points, names, the date
// and the track car.

#include "clocks/ClockTicks.h"
#include "clocks/ClockTypes.h"

#include "model/Registry.h"
#include "util/DateTime.h"
#include "util/NumberText.h"
#include "util/TimeFormat.h"

#include <QLabel>
#include <QLocale>

#include <cmath>

namespace {

using T = TClockType;
using Sel = TClockSelect;
using Smp = TClockSample;
using W = TClockTicks;

// Builds captions such as "Time Of Day: (StartTime:...)". The start time goes through W::s before
// formatting, and the session's NullTime field supplies the decimals argument of FTV.
QString startTimeCaption(const char* what)
{
    const TSessionInfo& S = DisplaySessionInfo;
    return QLatin1String(what) + QStringLiteral(": (StartTime:") + FTV(true, S.NullTime, W::s(S.StartTime))
           + QLatin1Char(')');
}

} // namespace

// Short name for FormatTimeValue with the arguments passed on unchanged. The callers here pass
// compact as true; WholeSecondsText needs the other form and calls FormatTimeValue directly.
QString FTV(bool compact, int decimals, double seconds)
{
    return FormatTimeValue(compact, decimals, seconds);
}

// Built on the first call and then shared, so the returned reference stays valid for later
// callers. Rows stand in menu order, which differs from the enum-indexed fill in
// ClockTypePriority, so find a row by its type and not by position. The array length is fixed by
// kClockTypeCount: an extra row fails to compile, but a missing one can still compile and leave a
// default entry at the end. Change the constant and the table together.
const std::array<TClockTypeRow, kClockTypeCount>& ClockTypeTable()
{
    // Menu order; Priority is the place in the tick's walk.
    static const std::array<TClockTypeRow, kClockTypeCount> table = {{
        {T::TimeOfDay, "mnuTimeOfDay", "Time Of Day", "", Sel::SetClockType, 0, Smp::Clock, &W::TimeOfDay},
        {T::ElapsedTime, "mnuElapsedTime", "Elapsed Time", "", Sel::SetClockType, 1, Smp::Clock, &W::ElapsedTime},
        {T::SessionTime, "mnuSessionTime", "Session Time", "Time since session started", Sel::ChecksItself, 2, Smp::Clock,
         &W::SessionTime},
        {T::TimeToGo, "mnuTimeToGo", "Time To Go", "", Sel::SetClockType, 3, Smp::Clock, &W::TimeToGo},
        {T::TTGatSF, "mnuTTGatSF", "TTG @ SF", "", Sel::SetClockType, 5, Smp::Clock, &W::TTGatSF},
        {T::CurrentTotalLaps, "mnuCurrentTotalLaps", "Current/Total Laps", "", Sel::SetClockType, 13, Smp::Clock,
         &W::CurrentTotalLaps},
        {T::TeamCurrentTotalLaps, "mnuTeamCurrentTotalLaps", "Team Current/Total Laps", "", Sel::SetClockType, 14,
         Smp::Clock, &W::TeamCurrentTotalLaps},
        {T::LapsToGo, "mnuLapsToGo", "Laps To Go", "", Sel::SetClockType, 9, Smp::Clock, &W::LapsToGo},
        {T::TeamLapsToGo, "mnuTeamLapsToGo", "Team Laps To Go", "", Sel::SetClockType, 10, Smp::Clock, &W::TeamLapsToGo},
        {T::GreenTime, "mnuGreenTime", "Green", "", Sel::SetClockType, 4, Smp::Clock, &W::GreenTime},
        {T::YellowTime, "mnuYellowTime", "Yellow", "", Sel::SetClockType, 6, Smp::Clock, &W::YellowTime},
        {T::RedTime, "mnuRedTime", "Red", "", Sel::SetClockType, 7, Smp::Clock, &W::RedTime},
        {T::CountdownTo, "mnuCountdownTo", "Countdown to ...", "", Sel::CountdownTo, 8, Smp::Clock, &W::Countdown},
        {T::CountDownFrom, "mnuCountDownFrom", "Count Down from ...", "", Sel::CountDownFrom, 8, Smp::Clock, &W::Countdown},
        {T::PenaltyClock, "mnuPenaltyClock", "Penalty", "", Sel::Penalty, 11, Smp::Clock, &W::Penalty},
        {T::GuaranteedGreenTime, "mnuGuaranteedGreenTime", "Guaranteed Green Time", "", Sel::GuaranteedGreen, 23,
         Smp::Clock, &W::GuaranteedGreen},
        {T::Weather, "mnuWeather", "Weather", "", Sel::SetClockType, 12, Smp::Label, &W::Weather},
        {T::BioMetric, "mnuBioMetric", "BioMetric", "", Sel::SetClockType, 15, Smp::Clock, &W::BioMetric},
        {T::CurrentFlagTime, "mnuCurrentFlagTime", "Current Flag Time", "", Sel::SetClockType, 16, Smp::Clock,
         &W::CurrentFlagTime},
        {T::PreviousFlagTime, "mnuPreviousFlagTime", "Previous Flag Time", "", Sel::SetClockType, 17, Smp::Clock,
         &W::PreviousFlagTime},
        {T::LapTimer, "mnuLapTimer", "Lap Timer", "", Sel::SetClockType, 18, Smp::LapTime, &W::LapTimer},
        {T::LapCountDownTimer, "mnuLapCountDownTimer", "P1 Lap Countdown Timer", "", Sel::SetClockType, 19, Smp::LapTime,
         &W::LapCountDownTimer},
        {T::BestLapCountdownTimer, "mnuBestLapCountdownTimer", "Best Lap Countdown Timer", "", Sel::SetClockType, 20,
         Smp::LapTime, &W::BestLapCountdownTimer},
        {T::TotalPasses, "mnuTotalPasses", "Total Passes", "Total Passes in Race", Sel::SetClockType, 21, Smp::Clock,
         &W::TotalPasses},
        {T::ManufacturerPoints, "mnuManufacturerPoints", "Manufacturer Points", "", Sel::SetClockType, 22, Smp::Clock,
         &W::ManufacturerPoints},
        {T::TrackCar, "mnuTrackCar", "Track Car", "", Sel::SetClockType, 33, Smp::Clock, &W::TrackCar},
        {T::MostImproved, "mnuMostImproved", "Most Improved", "", Sel::SetClockType, 24, Smp::Clock, &W::MostImproved},
        {T::Fueling, "mnuFueling", "Fueling", "", Sel::SetClockType, 25, Smp::Clock, &W::Fueling},
        {T::EventName, "mnuEventName", "Event Name", "", Sel::SetClockType, 28, Smp::Clock, &W::EventName},
        {T::TrackName, "mnuTrackName", "Track Name", "", Sel::SetClockType, 30, Smp::Clock, &W::TrackName},
        {T::SessionName, "mnuSessionName", "Session Name", "", Sel::SetClockType, 29, Smp::Clock, &W::SessionName},
        {T::Date, "mnuDate", "Date", "", Sel::SetClockType, 31, Smp::Clock, &W::Date},
        {T::PitTimer, "mnuPitTimer", "Pit Timer", "Pit Lane Time for Team Car", Sel::SetClockType, 26, Smp::Clock,
         &W::PitTimer},
        {T::PitLaunchTimer, "mnuPitLaunchTimer", "Pit Launch Timer", "Time to leave pit box", Sel::SetClockType, 27,
         Smp::Clock, &W::PitLaunchTimer},
    }};
    return table;
}

// Sorts the types by their Priority once and keeps the result. GreenTime with 4 therefore comes
// before TTGatSF with 5, although the menu shows it later. Gaps in the numbers do no harm, as the
// sort compares them and never uses them as positions.
const std::array<TClockType, kClockTypeCount>& ClockTypePriority()
{
    static const std::array<TClockType, kClockTypeCount> order = [] {
        // Starts from the enum values 0 to kClockTypeCount - 1, so TClockType has to stay numbered
        // from zero without gaps. This starting order also settles ties such as the two types at
        // Priority 8.
        std::array<TClockType, kClockTypeCount> o{};
        for (int i = 0; i < kClockTypeCount; ++i)
            o[size_t(i)] = TClockType(i);
        // Stable: the two countdowns share their place, in menu order.
        std::stable_sort(o.begin(), o.end(),
                         [](TClockType a, TClockType b) { return ClockTypeRow(a).Priority < ClockTypeRow(b).Priority; });
        return o;
    }();
    return order;
}

// True for the three types whose table rows select through CountdownTo, CountDownFrom and Penalty.
// GuaranteedGreenTime also has a select kind of its own but does not belong to this group.
bool ClockTypeKeepsNoTarget(TClockType type)
{
    return type == T::CountdownTo || type == T::CountDownFrom || type == T::PenaltyClock;
}

// Writes both colours and returns true for a known flag letter. For any other letter it returns
// false and leaves the outputs untouched, so a caller must test the result before using them.
bool FlagColors(const QString& trackStatus, int32_t& background, int32_t& text)
{
    switch (W::Flag(trackStatus)) {
    case u'G': background = clLime, text = clBlack; return true;
    case u'Y': background = clYellow, text = clBlack; return true;
    case u'R': background = clRed, text = clWhite; return true;
    case u'C':
    case u'K': background = clWhite, text = clBlack; return true;
    case u'U': background = clAqua, text = clBlack; return true;
    default: return false;
    }
}

// Formats with three decimals first and then cuts the decimals off again. FlagTotal passes values
// already brought to whole seconds, so the decimals it produces are zeros and no further rounding
// is hidden here.
QString WholeSecondsText(double seconds)
{
    QString text = NormalizeTimeText(FormatTimeValue(false, 3, seconds));
    const qsizetype zeros = text.indexOf(DecimalSeparator() + QStringLiteral("000"));
    // The 4 covers a one-character decimal separator plus three zeros. StripDecimals below handles
    // text in which that exact group was not found.
    if (zeros >= 0)
        text.remove(zeros, 4);
    return StripDecimals(text);
}

// Appends one labelled part per reading and leaves out readings that count as absent. Values are
// held in Fahrenheit, miles per hour and a pressure unit that is multiplied by 3.386389 for kPa;
// conversion happens here when Metric is set. With no readings at all the result is an empty
// string.
QString WeatherText(const TSessionInfo& S, int32_t todOffsetHours)
{
    const auto F = [](double v, int p, int d) { return FormatFixedSeconds(v, p, d); };
    // Fahrenheit to Celsius: 77 gives 45 * 5 / 9 = 25. The argument is a double, so the division
    // keeps its fraction.
    const auto C = [](double f) { return (f - 32) * 5 / 9; };
    const QString deg = QStringLiteral("\u00BA");
    QString text;
    // Zero stands for no reading. The two temperatures are tested with != 0 so that values below
    // zero still show, while the remaining readings must be positive.
    if (S.AmbientTemp != 0)
        text += S.Metric ? QStringLiteral("Ambient: ") + F(C(S.AmbientTemp), 3, 0) + deg + QStringLiteral("C ")
                         : QStringLiteral("Ambient: ") + F(S.AmbientTemp, 3, 0) + deg + QStringLiteral("F ");
    if (S.TrackTemp != 0)
        text += S.Metric ? QStringLiteral("Track: ") + F(C(S.TrackTemp), 3, 0) + deg + QStringLiteral("C ")
                         : QStringLiteral("Track: ") + F(S.TrackTemp, 3, 0) + deg + QStringLiteral("F ");
    // Humidity is held as a fraction, so 0.45 is shown as 45%.
    if (S.Humidity > 0)
        text += QStringLiteral("Humidity: ") + F(S.Humidity * 100, 3, 0) + QStringLiteral("% ");
    if (S.Pressure > 0)
        text += S.Metric ? QStringLiteral("Pressure: ") + F(S.Pressure * 3.386389, 4, 2) + QStringLiteral("kpa ")
                         : QStringLiteral("Pressure: ") + F(S.Pressure, 4, 2) + QLatin1Char(' ');
    if (S.WindSpeed > 0)
        text += S.Metric ? QStringLiteral("Wind: ") + F(S.WindSpeed * 1.609344, 4, 1) + QStringLiteral("kph ") + S.WindDirection
                         : QStringLiteral("Wind: ") + F(S.WindSpeed, 4, 0) + QStringLiteral("mph ") + S.WindDirection;
    // The label starts with a blank because the wind part before it ends in the direction text,
    // without a trailing blank.
    if (S.DewPoint > 0)
        text += S.Metric ? QStringLiteral(" DewPoint: ") + F(C(S.DewPoint), 3, 0) + deg + QStringLiteral("C ")
                         : QStringLiteral(" DewPoint: ") + F(S.DewPoint, 3, 0) + deg + QStringLiteral("F ");
    if (S.HeatIndex > 0)
        text += S.Metric ? QStringLiteral("HeatIndex: ") + F(C(S.HeatIndex), 4, 0) + deg + QStringLiteral("C ")
                         : QStringLiteral("HeatIndex: ") + F(S.HeatIndex, 4, 0) + deg + QStringLiteral("F ");
    // WeatherTime counts in days, so the hour offset is divided by 24.0; an integer 24 would turn
    // 3 hours into 0. TimeOfDayText drops whole days, so passing midnight is fine: 0.9 + 3 / 24.0
    // = 1.025 shows as 12:36:00 AM.
    if (S.WeatherTime > 0)
        text += QStringLiteral("@ ") + TimeOfDayText(S.WeatherTime + todOffsetHours / 24.0);
    return text;
}

// Reads H:MM or H:MM:SS, with an optional AM, PM, A or P, into a fraction of a day. "1:30:15 pm"
// becomes 13:30:15, which is 48615 seconds, and 48615 / 86400 is about 0.5627. On failure it
// returns false and days keeps its old value.
bool ReadTimeOfDay(const QString& text, double& days)
{
    QString t = text.trimmed().toUpper();
    bool pm = false;
    bool am = false;
    // The text is upper case by now, so lower-case suffixes match too. With no suffix both am and
    // pm stay false and the hour is read on the 24-hour clock.
    if (t.endsWith(QLatin1String("PM")) || t.endsWith(QLatin1String("AM"))) {
        pm = t.endsWith(QLatin1String("PM"));
        am = !pm;
        t.chop(2);
        t = t.trimmed();
    } else if (t.endsWith(QLatin1Char('P')) || t.endsWith(QLatin1Char('A'))) {
        pm = t.endsWith(QLatin1Char('P'));
        am = !pm;
        t.chop(1);
        t = t.trimmed();
    }
    const QStringList parts = t.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    bool ok = true;
    int h = parts[0].toInt(&ok);
    if (!ok)
        return false;
    const int m = parts[1].toInt(&ok);
    if (!ok)
        return false;
    double sec = 0;
    if (parts.size() == 3) {
        QString secText = parts[2];
        secText.replace(DecimalSeparator(), QLatin1Char('.'));
        sec = secText.toDouble(&ok);
        if (!ok)
            return false;
    }
    // With a suffix the hour must be 1 to 12, so "13:00 PM" is refused. This has to come before
    // the conversion below, which turns 12 AM into 0 and 1 PM into 13.
    if ((am || pm) && (h < 1 || h > 12))
        return false;
    // 12 PM is noon and stays 12; 1 to 11 PM move up by twelve. 12 AM is midnight and becomes 0 in
    // the next step.
    if (pm && h < 12)
        h += 12;
    if (am && h == 12)
        h = 0;
    // Catches 24-hour input that the suffix check did not look at: 23:59:59 passes, 24:00 does
    // not.
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec >= 60)
        return false;
    days = ((h * 60 + m) * 60 + sec) / 86400.0;
    return true;
}

// Turns the day fraction of a date-time into 12-hour text and ignores the whole days. Using floor
// instead of truncation makes negative values work as well: -0.25 leaves 0.75, which is 6:00:00
// PM.
QString TimeOfDayText(double dateTime)
{
    double frac = dateTime - std::floor(dateTime);
    // Rounds to the nearest second, since a day fraction seldom holds a second exactly. Rounding
    // can reach 86400, as 0.999999 does, and the remainder turns that into 0, giving 12:00:00 AM
    // instead of an hour of 24.
    int64_t secs = std::llround(frac * 86400.0) % 86400;
    const int h = int(secs / 3600);
    const int m = int(secs / 60 % 60);
    const int s = int(secs % 60);
    // Hours 0 and 12 both show as 12, and 13 shows as 1; AM or PM is chosen from the 24-hour value
    // h.
    const int h12 = h % 12 == 0 ? 12 : h % 12;
    return QStringLiteral("%1:%2:%3 %4")
        .arg(h12)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(s, 2, 10, QLatin1Char('0'))
        .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

// Takes the first asterisk out of a copy of the feed's time text, because ReadTimeOfDay would
// refuse it as part of a number. The session's own text keeps it, and days is unchanged when
// parsing fails.
bool FeedTimeOfDay(const TSessionInfo& s, double& days)
{
    QString text = s.TODText;
    const qsizetype star = text.indexOf(QLatin1Char('*'));
    if (star >= 0)
        text.remove(star, 1);
    return ReadTimeOfDay(text, days);
}

// ---- shared -------------------------------------------------------------------------------

const TCompetitorInfo* TClockTicks::P1()
{
    // The leader is read from slot 1 of DisplayOrder and slot 0 is skipped, hence a length of at
    // least 2. The result points into DisplayCompetitors, so use it at once and do not keep it
    // across changes to that array. Callers must expect null.
    if (DisplayOrder.length() < 2)
        return nullptr;
    const int32_t i = DisplayOrder[1].CompetitorIndex;
    return DisplayCompetitors.isValidIndex(i) ? &DisplayCompetitors[i] : nullptr;
}

// Looks up the section time of the team car's best out lap at the current out-lap section. It
// returns 0 when there is no team car, when the index is outside the sections or when the stored
// time is negative, so callers never get a negative time.
int32_t TClockTicks::OutLapSection()
{
    if (!HasTeamCar())
        return 0;
    const int32_t k = LiveTrackData.OutLapSectionIndex;
    const auto& sections = std::as_const(OwnCar.BestOutLap.Sections);
    if (k < 0 || k >= sections.length())
        return 0;
    return std::max(sections[k].SectionTime, 0);
}

// Colours the label for a flag status. A status FlagColors does not know leaves the window with
// the colours it already has.
void TClockTicks::ApplyFlag(TfrmCustomWindow& w, const QString& status)
{
    TColor back = 0;
    TColor text = 0;
    if (FlagColors(status, back, text))
        w.SetLabelColors(back, text);
}

// Shared by the green, yellow and red totals. The letter picks the flag whose total is still
// running; the text is always set and the result is always true.
bool TClockTicks::FlagTotal(TfrmCustomWindow& w, double total, char16_t letter, bool laps)
{
    const TSessionInfo& S = DisplaySessionInfo;
    // While the matching flag is out, the time since it began is added to the total: 120 + 1000.7
    // - 940 = 180.7, cut to 180 so a second shows once it is complete. Otherwise the total stands
    // still and is rounded, with halves going to the even number.
    const double v = Flag(S.TrackStatus) == letter ? std::trunc(total + S.ElapsedSeconds - S.FlagStartTime)
                                                   : RoundHalfEven(total);
    QString text = WholeSecondsText(v);
    // The count appended is YellowLaps whatever the letter is, so laps should be true for the
    // yellow total alone.
    if (laps && InRace())
        text += QStringLiteral(" / ") + QString::number(S.YellowLaps) + QStringLiteral(" L");
    w.SetLabelText(text);
    return true;
}

// ---- the simpler types --------------------------------------------------------------------

bool TClockTicks::TimeOfDay(TfrmCustomWindow& w)
{
    // Shows the session's time text without its decimals. Unlike ElapsedTime and SessionTime, this
    // tick leaves the label colours alone.
    w.SetLabelText(StripDecimals(DisplaySessionInfo.TODText));
    w.SetCaption(startTimeCaption("Time Of Day"));
    return true;
}

bool TClockTicks::ElapsedTime(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    w.SetLabelText(StripDecimals(S.ElapsedTimeText));
    w.SetCaption(startTimeCaption("Elapsed Time"));
    ApplyFlag(w, S.TrackStatus);
    return true;
}

bool TClockTicks::SessionTime(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    // Both stamps count in days, so the difference is multiplied by 86400: 0.05 of a day is 4320
    // seconds. Without a start stamp the difference would be meaningless, so "0" is shown.
    w.SetLabelText(S.StartDateTime > 0 ? FTV(true, 0, (S.FeedDateTime - S.StartDateTime) * 86400) : QStringLiteral("0"));
    w.SetCaption(startTimeCaption("Session Time"));
    ApplyFlag(w, S.TrackStatus);
    return true;
}

// Shows the remaining time when the session has a duration or no finishing lap. With a duration of
// 0 and a FinishAtLap of 200 it hands over to LapsToGo, whose result is returned as it is. A
// negative duration with a finishing lap returns false and leaves the window untouched.
bool TClockTicks::TimeToGo(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    if (S.SessionDuration > 0 || LiveSessionInfo.FinishAtLap == 0) {
        w.SetLabelText(StripDecimals(S.TimeToGoText));
        w.SetCaption(QStringLiteral("Time To Go"));
        return true;
    }
    // A session without a duration counts laps instead.
    if (S.SessionDuration == 0)
        return LapsToGo(w);
    return false;
}

bool TClockTicks::GreenTime(TfrmCustomWindow& w)
{
    return FlagTotal(w, DisplaySessionInfo.GreenTime, u'G', false);
}

bool TClockTicks::YellowTime(TfrmCustomWindow& w)
{
    return FlagTotal(w, DisplaySessionInfo.YellowTime, u'Y', true);
}

bool TClockTicks::RedTime(TfrmCustomWindow& w)
{
    return FlagTotal(w, DisplaySessionInfo.RedTime, u'R', false);
}

bool TClockTicks::Weather(TfrmCustomWindow& w)
{
    w.SetLabelText(WeatherText(DisplaySessionInfo, LiveSessionInfo.TODOffsetHours));
    return true;
}

// Reads the competitor found under the fixed text "37", so this clock does not follow the choice
// of team car.
bool TClockTicks::BioMetric(TfrmCustomWindow& w)
{
    // Looked up only: a clock never adds a car to the session.
    const int32_t i = FindOrAddCompetitor(QStringLiteral("37"), -1, false);
    // An index outside the array means there is no such car to read, and the label shows N/A.
    if (i >= 0 && i < DisplayCompetitors.length()) {
        const TTelemetryData& t = DisplayCompetitors[i].Telemetry;
        w.SetLabelText(QStringLiteral("HR:") + FormatFixedSeconds(t.HeartRate, 4, 1) + QStringLiteral(" RR:")
                       + FormatFixedSeconds(t.RespRate, 4, 1) + QStringLiteral(" SkinTemp:")
                       + FormatFixedSeconds(t.SkinTemp, 4, 1));
    } else {
        w.SetLabelText(QStringLiteral("N/A"));
    }
    return true;
}

bool TClockTicks::CurrentFlagTime(TfrmCustomWindow& w)
{
    const TSessionInfo& S = DisplaySessionInfo;
    if (!S.TrackStatus.isEmpty()) {
        // A flag change is noticed through the label colour, so the old colour must be read before
        // ApplyFlag. Going from C to K does not count as a change, since both are white.
        const TColor before = w.LabelColor();
        ApplyFlag(w, S.TrackStatus);
        // At this point the label still holds the last time shown under the old flag, which
        // becomes the caption. Setting the new label text before this step would lose it.
        if (w.LabelColor() != before)
            w.SetCaption(QStringLiteral("Previous Flag Time: ") + w.LabelText());
    }
    w.SetLabelText(FTV(true, 0, S.ElapsedSeconds - S.FlagStartTime));
    return true;
}

// Measures from the start of the last but one entry in FlagList to the start of the last, so fewer
// than two entries give N/A. The colours are those of the earlier flag, with black on white when
// its status is empty.
bool TClockTicks::PreviousFlagTime(TfrmCustomWindow& w)
{
    w.SetCaption(QStringLiteral("Previous Flag Time"));
    const auto& flags = std::as_const(FlagList);
    const int32_t n = flags.length();
    if (n < 2) {
        w.SetLabelText(QStringLiteral("N/A"));
        return true;
    }
    const TFlagInfo& last = flags[n - 1];
    const TFlagInfo& previous = flags[n - 2];
    if (previous.TrackStatus.isEmpty())
        w.SetLabelColors(clWhite, clBlack);
    else
        ApplyFlag(w, previous.TrackStatus);
    // The difference is divided by 1000 and by LRes(), and then one second is added. With LRes()
    // at 1, starts of 100000 and 160000 give 60 + 1 = 61.
    w.SetLabelText(FTV(true, 0, (double(last.StartTime) - double(previous.StartTime)) / 1000.0 / LRes() + 1));
    return true;
}

bool TClockTicks::LapTimer(TfrmCustomWindow& w)
{
    // Session time minus the car's own ElapsedTime, which s() brings to seconds first: 1000 - 940
    // shows 60 seconds.
    w.SetLabelText(HasTeamCar() ? FTV(true, 0, DisplaySessionInfo.ElapsedSeconds - s(double(OwnCar.ElapsedTime)))
                                : QStringLiteral("N/A"));
    return true;
}

bool TClockTicks::LapCountDownTimer(TfrmCustomWindow& w)
{
    // This scoreboard is just a gate: its slot 1 must name a valid competitor, but the car used
    // for the lap time comes from P1(). Both checks come before any change to the window, so
    // returning false keeps the old label.
    const TArrayOfScoreboard& order = std::as_const(Scoreboards)[1];
    if (order.length() < 2 || !DisplayCompetitors.isValidIndex(order[1].CompetitorIndex))
        return false;
    // P1 of the display order; without one the label stays.
    const TCompetitorInfo* p1 = P1();
    if (!p1)
        return false;
    // The leader's best lap is added to the team car's ElapsedTime, and the session time is taken
    // off. With a best lap of 90, a car time of 940 and a session time of 1000, 30 seconds remain;
    // at 1040 the value is -10. The two raw times become doubles before the addition, so the sum
    // cannot overflow an integer.
    w.SetLabelText(HasTeamCar() ? FTV(true, 0, s(double(p1->BestLapTime) + double(OwnCar.ElapsedTime))
                                                   - DisplaySessionInfo.ElapsedSeconds)
                                : QStringLiteral("N/A"));
    return true;
}

// Same sum as LapCountDownTimer, but with the team car's own best lap. It needs no running order
// and so never returns false.
bool TClockTicks::BestLapCountdownTimer(TfrmCustomWindow& w)
{
    w.SetLabelText(HasTeamCar() ? FTV(true, 0, s(double(OwnCar.BestLapTime) + double(OwnCar.ElapsedTime))
                                                   - DisplaySessionInfo.ElapsedSeconds)
                                : QStringLiteral("N/A"));
    return true;
}

bool TClockTicks::TotalPasses(TfrmCustomWindow& w)
{
    w.SetLabelText(QString::number(DisplaySessionInfo.OnTrackCount));
    return true;
}

// Writes one "Name: value" line per entry. Each line ends in a line break, and the trimming below
// removes the one left after the last entry.
bool TClockTicks::ManufacturerPoints(TfrmCustomWindow& w)
{
    QString text;
    const auto& values = std::as_const(DisplaySessionInfo.Values);
    for (int32_t i = 0; i < values.length(); ++i)
        text += values[i].Name + QStringLiteral(": ") + values[i].Value.toString() + QStringLiteral("\r\n");
    // Blanks and control characters off both ends.
    qsizetype a = 0;
    // The kept text is the range from a up to but not including b. The a < b tests stop both loops
    // when there are no entries or nothing but blanks, which gives an empty label.
    qsizetype b = text.size();
    while (a < b && text[a].unicode() <= 32)
        ++a;
    while (b > a && text[b - 1].unicode() <= 32)
        --b;
    w.SetLabelText(text.mid(a, b - a));
    return true;
}

bool TClockTicks::TrackCar(TfrmCustomWindow& w)
{
    // Having a team car does not by itself prove that OwnCarIndex fits the array, so the index is
    // checked separately before it is used below.
    if (!HasTeamCar() || OwnCarIndex < 0 || OwnCarIndex >= DisplayCompetitors.length()) {
        w.SetCaption(QStringLiteral("Team Car Not Selected."));
        w.SetLabelText(QStringLiteral("N/A"));
        return true;
    }
    const TCompetitorInfo& t = DisplayCompetitors[OwnCarIndex];
    const auto& sections = std::as_const(LiveTrackData.Sections);
    // In no section (index -1): no name.
    const QString section = sections.isValidIndex(t.Telemetry.SectionIndex) ? sections[t.Telemetry.SectionIndex].Name
                                                                             : QString();
    w.SetLabelText(FormatFixedSeconds(t.Telemetry.LapDistance, 6, 1));
    w.SetCaption(QStringLiteral("Car #") + t.CarNumber + QStringLiteral(" Current Section:") + section
                 + QStringLiteral(" LastLine:") + t.Telemetry.LastLine);
    return true;
}

// In a race this finds the car that gained most places from its start; otherwise it shows the
// leader's best lap. Label and caption are set even when nothing qualifies, so an old result does
// not stay on screen.
bool TClockTicks::MostImproved(TfrmCustomWindow& w)
{
    QString text;
    if (InRace()) {
        int64_t best = 0;
        int32_t found = -1;
        for (int32_t i = 0; i < DisplayCompetitors.length(); ++i) {
            const TCompetitorInfo& c = DisplayCompetitors[i];
            const int64_t gain = c.StartPosition - c.Rank;
            // Starting from 0 with a strict comparison leaves out cars that gained nothing and, on
            // a tie, keeps the one found first. A car that started 12th and ranks 4th gains 8 and
            // shows as (+8, P4).
            if (gain > best) {
                best = gain;
                found = i;
            }
        }
        if (found >= 0) {
            const TCompetitorInfo& c = DisplayCompetitors[found];
            text = QLatin1Char('#') + c.CarNumber + QStringLiteral(" (+") + QString::number(best) + QStringLiteral(", P")
                   + QString::number(c.Rank) + QLatin1Char(')');
        }
        w.SetCaption(QStringLiteral("Most Improved: ") + text);
    } else {
        const TCompetitorInfo* p1 = P1();
        // Being in slot 1 of the display order is not enough: the car must also hold Rank 1 and
        // have a best lap above zero.
        if (p1 && p1->Rank == 1 && p1->BestLapTime > 0)
            text = QStringLiteral("P1 #") + p1->CarNumber + QStringLiteral(" (")
                   + FTV(true, DisplaySessionInfo.NullTime, s(double(p1->BestLapTime))) + QLatin1Char(')');
        w.SetCaption(QStringLiteral("Best Lap: ") + text);
    }
    w.SetLabelText(text);
    return true;
}

bool TClockTicks::EventName(TfrmCustomWindow& w)
{
    w.SetLabelText(LiveSessionInfo.EventName);
    return true;
}

bool TClockTicks::TrackName(TfrmCustomWindow& w)
{
    w.SetLabelText(LiveSessionInfo.TrackName);
    return true;
}

bool TClockTicks::SessionName(TfrmCustomWindow& w)
{
    w.SetLabelText(LiveSessionInfo.SessionName);
    return true;
}

bool TClockTicks::Date(TfrmCustomWindow& w)
{
    // Adding the elapsed time as a fraction of a day lets the date move on during a session: a
    // start at 22:00 plus 10800 seconds, or 0.125 of a day, falls at 1:00 on the next day.
    const double d = LiveSessionInfo.StartDateTime + LiveSessionInfo.ElapsedSeconds / 86400.0;
    const DateTimeParts p = DecodeDateTime(d);
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The clamp keeps the index inside the twelve names, and the -1 maps month 1 to entry 0. The
    // names are fixed English text and do not follow the locale.
    w.SetLabelText(QLatin1String(kMonths[std::clamp(p.month, 1, 12) - 1]) + QLatin1Char(' ') + QString::number(p.day)
                   + QLatin1Char(' ') + QString::number(p.year));
    return true;
}
